/*
 * Tracks a box of possible pointer positions through relative moves whose acceleration is known
 * only as a range. Each move shifts the trailing edge by the smallest factor and the leading edge
 * by the largest, so the box widens in the open and shrinks against the area's limits.
 */
#include "TrelvaniFuehrung/Zeigerschaetzung.h"

#include <algorithm>
#include <cmath>

namespace TrelvaniFuehrung {

Zeigerschaetzung::Zeigerschaetzung(const Arbeitsbereich& bereich, double rand) {
  const Rechteck u = bereich.umriss();
  const bool leer = bereich.bildschirme.empty();
  // Left and right count as walls only if every screen spans the outline's full height; otherwise
  // the pointer could meet an edge before the outline's.
  waendeX_ = !leer && std::all_of(bereich.bildschirme.begin(), bereich.bildschirme.end(), [&](const Bildschirm& b) {
               return b.flaeche.y == u.y && b.flaeche.unten() == u.unten();
             });
  waendeY_ = !leer && std::all_of(bereich.bildschirme.begin(), bereich.bildschirme.end(), [&](const Bildschirm& b) {
               return b.flaeche.x == u.x && b.flaeche.rechts() == u.rechts();
             });
  kleinste_ = {u.x, u.y};
  // The max keeps the upper limit from falling below the lower one when the margin exceeds the
  // area.
  groesste_ = {std::max(u.x, u.rechts() - rand), std::max(u.y, u.unten() - rand)};
  von = kleinste_;
  bis = groesste_;
}

Zeigerschaetzung::Zeigerschaetzung(const Arbeitsbereich& bereich, double rand, Punkt a, Punkt b)
    : Zeigerschaetzung(bereich, rand) {
  auto halte = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
  von = {halte(std::min(a.x, b.x), kleinste_.x, groesste_.x), halte(std::min(a.y, b.y), kleinste_.y, groesste_.y)};
  bis = {halte(std::max(a.x, b.x), kleinste_.x, groesste_.x), halte(std::max(a.y, b.y), kleinste_.y, groesste_.y)};
}

namespace {
// One axis; returns the cut.
double achse(double d, double lo, double hi, bool waende, double& von, double& bis, double kleinste,
             double groesste) {
  if (d > 0) {
    const double m = von + d * lo;
    // A cut is the input that even the slowest pointer must have lost at the wall. With von 90,
    // groesste 100, d 30 and lo 0.5, m is 105, so the cut is 5 / 0.5 = 10.
    const double cut = (waende && lo > 0 && m > groesste) ? (m - groesste) / lo : 0;
    von = std::min(groesste, m);
    bis = std::min(groesste, bis + d * hi);
    return cut;
  }
  if (d < 0) {
    // Mirrored for negative moves: bis now trails, and the cut comes out negative, which later
    // tells the side.
    const double m = bis + d * lo;
    const double cut = (waende && lo > 0 && m < kleinste) ? (m - kleinste) / lo : 0;
    bis = std::max(kleinste, m);
    von = std::max(kleinste, von + d * hi);
    return cut;
  }
  return 0;
}
}  // namespace

KettenSchritt Zeigerschaetzung::bewege(double dx, double dy, double k1, double k2) {
  const double lo = std::max(0.0, std::min(k1, k2));
  const double hi = std::max(k1, k2);
  const double cutX = achse(dx, lo, hi, waendeX_, von.x, bis.x, kleinste_.x, groesste_.x);
  const double cutY = achse(dy, lo, hi, waendeY_, von.y, bis.y, kleinste_.y, groesste_.y);
  std::optional<Kante> kante;
  if (cutX != 0 || cutY != 0) {
    // The axis with the larger cut names the edge; a tie goes to left or right.
    if (std::fabs(cutX) >= std::fabs(cutY)) {
      kante = cutX < 0 ? Kante::links : Kante::rechts;
    } else {
      kante = cutY < 0 ? Kante::oben : Kante::unten;
    }
  }
  return {mitte(), cutX, cutY, kante};
}

}  // namespace TrelvaniFuehrung
