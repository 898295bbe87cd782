/*
 * Forwards the name rules' character splitting and case mapping to the Trelvani text library; the
 * views from zeichen point into text the caller must keep alive.
 */
#include "TrelvaniWindowsRegeln/Namen/Unicode.h"

#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsRegeln::Unicode {

std::vector<std::string_view> zeichen(std::string_view text) { return Trelvani::Text::characters(text); }

std::string gross(std::string_view text) { return Trelvani::Text::uppercased(text); }
std::string klein(std::string_view text) { return Trelvani::Text::lowercased(text); }

}  // namespace TrelvaniWindowsRegeln::Unicode
