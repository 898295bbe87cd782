#pragma once
// PC keys by scan code (set 1) and the lookups from the host's key codes and
// special-key numbers to them. Constant tables, built once on first use.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace TrelvaniWindowsRegeln {

struct WindowsTaste {
  std::uint16_t scancode = 0;
  bool erweitert = false;  // carries the E0 prefix

  // The form the layout functions take: 0xE000 | scan code for E0 keys.
  std::uint16_t mitVorsatz() const {
    return erweitert ? static_cast<std::uint16_t>(0xE000 | scancode) : scancode;
  }
  bool operator==(const WindowsTaste&) const = default;

  static const WindowsTaste umschaltLinks;
  static const WindowsTaste strgLinks;
  static const WindowsTaste altLinks;
  static const WindowsTaste windowsLinks;
};

inline constexpr WindowsTaste WindowsTaste::umschaltLinks{0x2A, false};
inline constexpr WindowsTaste WindowsTaste::strgLinks{0x1D, false};
inline constexpr WindowsTaste WindowsTaste::altLinks{0x38, false};
inline constexpr WindowsTaste WindowsTaste::windowsLinks{0x5B, true};

// KEYEVENTF flags of a keyboard record.
namespace Tastenkennzeichen {
inline constexpr std::uint32_t erweitert = 0x1;
inline constexpr std::uint32_t losgelassen = 0x2;
inline constexpr std::uint32_t unicode = 0x4;
inline constexpr std::uint32_t scancode = 0x8;
inline std::uint32_t fuer(WindowsTaste taste, bool gedrueckt) {
  return scancode | (taste.erweitert ? erweitert : 0u) | (gedrueckt ? 0u : losgelassen);
}
inline std::uint32_t fuerZeichen(bool gedrueckt) { return unicode | (gedrueckt ? 0u : losgelassen); }
}  // namespace Tastenkennzeichen

// The host keyboard's build; decides the two keys of the ISO/ANSI swap.
enum class TastaturBauart { ansi, iso };

namespace WindowsTastentabelle {
std::optional<WindowsTaste> taste(std::uint16_t kVK, TastaturBauart bauart);
// Host codes of the keypad, of its digit keys with their digit, of the letter
// positions and of the modifier keys.
const std::unordered_set<std::uint16_t>& ziffernblock();
const std::unordered_map<std::uint16_t, std::string>& ziffernblockZeichen();
bool istBuchstabentaste(WindowsTaste taste);
const std::unordered_set<std::uint16_t>& modifierCodes();
// Host codes without a PC key: 0x3F (Function) travels only as a modifier
// bit; 0x47 (keypad Clear) sits where a PC has Num Lock and would toggle it.
inline constexpr std::uint16_t ohneEntsprechung[] = {0x3F, 0x47};
}  // namespace WindowsTastentabelle

namespace WindowsSondertasten {
// The host's special-key number to a media key; none for brightness (2, 3)
// and keyboard light (21, 22, 23), which Windows has no key for.
std::optional<WindowsTaste> taste(std::uint8_t nx);
}  // namespace WindowsSondertasten

}  // namespace TrelvaniWindowsRegeln

template <>
struct std::hash<TrelvaniWindowsRegeln::WindowsTaste> {
  std::size_t operator()(const TrelvaniWindowsRegeln::WindowsTaste& t) const noexcept {
    return std::hash<std::uint32_t>{}(static_cast<std::uint32_t>(t.scancode) | (t.erweitert ? 0x10000u : 0u));
  }
};
