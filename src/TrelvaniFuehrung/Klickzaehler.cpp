/*
 * Compares each press with the one directly before it, not with the first of the series, so a slow
 * drift can keep counting.
 */
#include "TrelvaniFuehrung/Klickzaehler.h"

#include <climits>
#include <cmath>

namespace TrelvaniFuehrung {

Klickergebnis Klickzaehler::druecke(std::uint8_t knopf, double x, double y, std::uint64_t zeitMs) {
  Klickergebnis e{1, std::nullopt};
  // Without usable times the count restarts at 1. The limits are exclusive: exactly 500 ms no
  // longer continues.
  if (zeitMs != 0 && letzteZeitMs_ != 0 && letzteZeitMs_ <= zeitMs) {
    const std::uint64_t abstand = zeitMs - letzteZeitMs_;
    const bool weiter = knopf == letzterKnopf_ && std::hypot(x - letzteX_, y - letzteY_) < toleranz &&
                        abstand < fristMs && letzterZaehler_ < INT_MAX;
    e = {weiter ? letzterZaehler_ + 1 : 1, abstand};
  }
  letzteZeitMs_ = zeitMs;
  letzterKnopf_ = knopf;
  letzteX_ = x;
  letzteY_ = y;
  letzterZaehler_ = e.zaehler;
  return e;
}

}  // namespace TrelvaniFuehrung
