/*
 * Sends every change of the position through the work area's clamp or sliding move with the same
 * margin, and derives the cut-off part from the difference.
 */
#include "TrelvaniFuehrung/Positionskette.h"

#include <cmath>

namespace TrelvaniFuehrung {

Positionskette::Positionskette(Arbeitsbereich bereich, std::optional<Punkt> start, double rand)
    : bereich_(std::move(bereich)), rand_(rand) {
  // Reads the member, because the parameter has already been moved from.
  const Rechteck u = bereich_.umriss();
  position_ = bereich_.geklemmt(start.value_or(Punkt{u.x + u.breite * 0.5, u.y + u.hoehe * 0.5}), rand_);
}

Punkt Positionskette::setze(Punkt p) {
  position_ = bereich_.geklemmt(p, rand_);
  return position_;
}

bool Positionskette::neuerBereich(Arbeitsbereich b) {
  bereich_ = std::move(b);
  const Punkt vorher = position_;
  position_ = bereich_.geklemmt(position_, rand_);
  return !(position_ == vorher);
}

KettenSchritt Positionskette::bewege(double dx, double dy) {
  const Punkt alt = position_;
  const Punkt neu = bereich_.gleite(alt, dx, dy, rand_);
  position_ = neu;
  // From x 95 a move of 10 that stops at 99 gives 105 - 99 = 6, a cut on the right.
  const double cutX = (alt.x + dx) - neu.x;
  const double cutY = (alt.y + dy) - neu.y;
  std::optional<Kante> kx, ky;
  if (cutX < 0) kx = Kante::links;
  if (cutX > 0) kx = Kante::rechts;
  if (cutY < 0) ky = Kante::oben;
  if (cutY > 0) ky = Kante::unten;
  // The axis with the larger cut is tried first, x on a tie. If neither edge is an outer one,
  // kante stays empty but the cuts are still returned.
  const bool yZuerst = std::fabs(cutX) < std::fabs(cutY);
  const std::optional<Kante> reihe[2] = {yZuerst ? ky : kx, yZuerst ? kx : ky};
  std::optional<Kante> kante;
  for (const auto& k : reihe) {
    if (k && bereich_.istAussenkante(*k, neu, rand_)) {
      kante = k;
      break;
    }
  }
  return {neu, cutX, cutY, kante};
}

}  // namespace TrelvaniFuehrung
