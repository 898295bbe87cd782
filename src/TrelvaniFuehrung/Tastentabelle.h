#pragma once
// The host's key numbers (Mac virtual key codes and special-key numbers) to
// the steering's evdev codes, the code sets the key steering asks about, and
// the small values of the key path.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TrelvaniFuehrung/ModifierBits.h"

namespace TrelvaniFuehrung {

enum class TastaturBauart : std::uint8_t { ansi, iso };

// What the host's Command key becomes: left Ctrl or left Meta.
enum class KommandoZuordnung : std::uint8_t { strg, superTaste };

struct TastenSchritt {
  std::uint16_t code = 0;
  bool gedrueckt = false;
  bool operator==(const TastenSchritt&) const = default;
};

namespace Tastentabelle {
// Host code to evdev code; 0x0A and 0x32 swap between the builds.
std::optional<std::uint16_t> evdev(std::uint16_t kVK, TastaturBauart bauart);
// Evdev codes of keys that type characters.
const std::set<std::uint16_t>& zeichentasten();
// Evdev codes of the letter keys.
const std::set<std::uint16_t>& buchstabentasten();
// Host codes of the keypad keys.
const std::set<std::uint16_t>& ziffernblock();
// Host keypad digit code to its digit.
const std::map<std::uint16_t, std::string>& ziffernblockZeichen();
// Every host code the steering knows, ascending.
std::vector<std::uint16_t> bekannteCodes();
// Every evdev code the key tables can produce, ascending.
const std::vector<std::uint16_t>& alleEvdevCodes();
// Host keys with no evdev code, and why.
const std::map<std::uint16_t, std::string>& ohneEntsprechung();
}  // namespace Tastentabelle

namespace Sondertasten {
// Host special-key number to evdev code.
const std::map<std::uint8_t, std::uint16_t>& tabelle();
std::optional<std::uint16_t> evdev(std::uint8_t nx);
}  // namespace Sondertasten

}  // namespace TrelvaniFuehrung
