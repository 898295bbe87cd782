#pragma once
// The Unicode properties the key path asks about, from ICU (the same
// library on both builds).
#include <string>
#include <string_view>

namespace TrelvaniFuehrung::Zeichenart {

// Default full upper-case mapping ("ß" gives "SS").
std::string grossgeschrieben(std::string_view utf8);
// General category Lm (modifier letter) or Sk (modifier symbol).
bool istModifierzeichen(char32_t scalar);

}  // namespace TrelvaniFuehrung::Zeichenart
