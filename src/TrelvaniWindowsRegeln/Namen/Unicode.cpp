#include "TrelvaniWindowsRegeln/Namen/Unicode.h"

#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsRegeln::Unicode {

std::vector<std::string_view> zeichen(std::string_view text) {
  std::vector<std::string_view> liste;
  while (!text.empty()) {
    std::string_view eines = Trelvani::Text::characterPrefix(text, 1);
    if (eines.empty()) eines = text.substr(0, 1);  // never stall on odd input
    liste.push_back(eines);
    text.remove_prefix(eines.size());
  }
  return liste;
}

std::string gross(std::string_view text) { return Trelvani::Text::uppercased(text); }
std::string klein(std::string_view text) { return Trelvani::Text::lowercased(text); }

}  // namespace TrelvaniWindowsRegeln::Unicode
