/*
 * Compares beginnings byte for byte, including case; a text shorter than an entry simply does not
 * match it.
 */
#include "TrelvaniWindowsRegeln/Start/Startfehlerschritt.h"

namespace TrelvaniWindowsRegeln::Startfehlerschritt {

std::string lies(std::string_view text) {
  for (const auto& [anfang, schritt] : bekannt) {
    if (text.substr(0, anfang.size()) == anfang) return std::string(schritt);
  }
  return "-";
}

}  // namespace TrelvaniWindowsRegeln::Startfehlerschritt
