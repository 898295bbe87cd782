/*
 * Answers two Unicode questions, leaving upper-casing to the shared text helper and categories to
 * ICU.
 */
#include "TrelvaniFuehrung/Zeichenart.h"

#include <unicode/uchar.h>

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniFuehrung::Zeichenart {

std::string grossgeschrieben(std::string_view text) { return Trelvani::Text::uppercased(text); }

// "^" is Sk and gives true; "a" is Ll and gives false.
bool istModifierzeichen(char32_t c) {
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_MODIFIER_LETTER || t == U_MODIFIER_SYMBOL;
}

}  // namespace TrelvaniFuehrung::Zeichenart
