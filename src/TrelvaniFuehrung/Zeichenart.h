#pragma once
// The Unicode properties the key path asks about, from ICU: on Linux the
// linked library, on Windows the system's icu.dll (loaded at run time; where
// it is missing, the system's own case and character-type tables stand in).
#include <string>
#include <string_view>

namespace TrelvaniFuehrung::Zeichenart {

// Default full upper-case mapping ("ß" gives "SS").
std::string grossgeschrieben(std::string_view utf8);
// General category Lm (modifier letter) or Sk (modifier symbol).
bool istModifierzeichen(char32_t scalar);

}  // namespace TrelvaniFuehrung::Zeichenart
