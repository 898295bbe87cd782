/*
 * Sorts each step into three cases: a cut at an outer edge adds pressure, an uncut step inside the
 * zone drains it at double rate, and any other step clears it.
 */
#include "TrelvaniFuehrung/Kantendruck.h"

#include <algorithm>
#include <cmath>

namespace TrelvaniFuehrung {

std::optional<Kantenmeldung> Kantendruck::schritt(const KettenSchritt& s, bool inZone, double einwaerts) {
  if (!s.kante) {
    if (kante_ && inZone) {
      // With 10 points gathered, 3 points inwards leave 4. Draining to 0 keeps gemeldet_, so
      // pressing the same edge again reports nothing until a reset.
      weg_ = std::max(0.0, weg_ - 2 * std::max(0.0, einwaerts));
    } else {
      zuruecksetzen();
    }
    return std::nullopt;
  }
  const Kante k = *s.kante;
  if (kante_ != k) {
    kante_ = k;
    weg_ = 0;
    gemeldet_ = false;
  }
  weg_ += (k == Kante::links || k == Kante::rechts) ? std::fabs(s.abgeschnittenX) : std::fabs(s.abgeschnittenY);
  if (gemeldet_) return std::nullopt;
  if (weg_ >= schwelle) {
    gemeldet_ = true;
    return Kantenmeldung{k, s.position, weg_};
  }
  return std::nullopt;
}

void Kantendruck::zuruecksetzen() {
  kante_.reset();
  weg_ = 0;
  gemeldet_ = false;
}

}  // namespace TrelvaniFuehrung
