/*
 * Lower-cases ASCII letters first, so one range check covers both cases; a wrong length or a
 * single foreign character rejects the whole text.
 */
#include "TrelvaniWindowsRegeln/Start/Quellstand.h"

namespace TrelvaniWindowsRegeln::Quellstand {

std::string lies(std::string_view roh) {
  std::string klein(roh);
  for (char& c : klein) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (klein.size() < 4 || klein.size() > 40) return unbekannt;
  for (char c : klein) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return unbekannt;
  }
  return klein;
}

}  // namespace TrelvaniWindowsRegeln::Quellstand
