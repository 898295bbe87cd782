#pragma once
// Tells the low-level hooks' events apart: the program's own injected input,
// input another program injected, and a person at this machine's own mouse
// or keyboard (the local hand). Pure; runs on the hook thread.
#include <cstdint>
#include <variant>

namespace TrelvaniWindowsRegeln {

// Flags of the low-level hook records.
namespace Hookkennzeichen {
inline constexpr std::uint32_t tasteErweitert = 0x01;
inline constexpr std::uint32_t tasteNiedrigereStufe = 0x02;
inline constexpr std::uint32_t tasteEingespielt = 0x10;
inline constexpr std::uint32_t tasteLosgelassen = 0x80;
inline constexpr std::uint32_t mausEingespielt = 0x01;
inline constexpr std::uint32_t mausNiedrigereStufe = 0x02;
}  // namespace Hookkennzeichen

// The browser, volume, media and launch keys: virtual keys VK_BROWSER_BACK
// to VK_LAUNCH_APP2.
namespace Medientasten {
inline constexpr std::uint32_t ersteVk = 0xA6;
inline constexpr std::uint32_t letzteVk = 0xB7;
}  // namespace Medientasten

struct Mithoerereignis {
  struct Taste {
    std::uint32_t scancode = 0;
    bool erweitert = false;
    std::uint32_t vk = 0;
    bool operator==(const Taste&) const = default;
  };
  struct Maus {
    bool operator==(const Maus&) const = default;
  };
  using Art = std::variant<Taste, Maus>;

  Art art = Maus{};
  bool eingespielt = false;
  bool vonNiedrigererStufe = false;  // injected from a lower integrity level
  std::uint64_t zusatz = 0;          // the record's extra information

  static Mithoerereignis taste(std::uint32_t vkCode, std::uint32_t scanCode, std::uint32_t flags,
                               std::uint64_t dwExtraInfo);
  static Mithoerereignis maus(std::uint32_t flags, std::uint64_t dwExtraInfo);
  bool istTaste() const { return std::holds_alternative<Taste>(art); }
  bool operator==(const Mithoerereignis&) const = default;
};

enum class Ereignisurteil { eigenes, lokaleHand, fremdEingespielt };
inline bool gewinntLokal(Ereignisurteil u) { return u == Ereignisurteil::lokaleHand; }

struct Ereignisrichter {
  // The program's own-input marker: the injecting device writes it into the
  // extra information of every record, the verdict recognises it. Its one home.
  static constexpr std::uint64_t standardMarke = 0x5E7A1C93;

  explicit Ereignisrichter(std::uint64_t marke) : marke(marke) {}

  std::uint64_t marke;
  bool medientastenAlsHand = true;
  // An event with the marker injected from a lower integrity level: another
  // program can copy the marker, so it does not count as ours.
  Ereignisurteil markeVonNiedrigererStufe = Ereignisurteil::fremdEingespielt;

  Ereignisurteil urteil(const Mithoerereignis& e) const;
  static bool istMedientaste(std::uint32_t scancode, bool erweitert, std::uint32_t vk);
  bool operator==(const Ereignisrichter&) const = default;
};

}  // namespace TrelvaniWindowsRegeln
