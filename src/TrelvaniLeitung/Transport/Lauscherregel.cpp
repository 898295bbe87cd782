/*
 * Picks waits from a fixed table and counts runs of equal error codes.
 */
#include "TrelvaniLeitung/Transport/Lauscherregel.h"

namespace TrelvaniLeitung::Lauscherregel {

double abstand(int versuch) {
  static constexpr double tabelle[] = {0, 1, 2, 5, 10};
  if (versuch < 0) return 0;
  return versuch < 5 ? tabelle[versuch] : 30;
}

bool darfSchliessen(std::int32_t fehler, const std::set<std::int32_t>& ungueltig) { return !ungueltig.count(fehler); }

bool Fehlerfolge::fehler(std::int32_t code) {
  // Codes 7, 7, 9 leave the count at 1, since another code starts a new run.
  if (letzter == code) {
    ++anzahl;
    return anzahl >= aufgebenNach;
  }
  letzter = code;
  anzahl = 1;
  return false;
}

void Fehlerfolge::angenommen() {
  letzter.reset();
  anzahl = 0;
}

}  // namespace TrelvaniLeitung::Lauscherregel
