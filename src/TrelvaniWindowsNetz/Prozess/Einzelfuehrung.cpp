/*
 * Keeps a pointer inside one fixed outline and tells beiKante how far a move went past it. Moves
 * and drags both run through bewege; other events are accepted without effect.
 */
#include "TrelvaniWindowsNetz/Prozess/Einzelfuehrung.h"

#include <algorithm>

namespace TrelvaniWindowsNetz {

using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Kante;
using TrelvaniFuehrung::Punkt;

Einzelfuehrung::Einzelfuehrung(double breite, double hoehe)
    : bereich_(TrelvaniFuehrung::Arbeitsbereich::einer(breite, hoehe)), position_{breite / 2, hoehe / 2} {}

Punkt Einzelfuehrung::fokusErhalten(std::optional<Punkt> landepunkt) {
  if (landepunkt) {
    // rechts() - 1 and unten() - 1 are the last positions inside, since the far edges themselves
    // lie outside.
    const auto u = bereich_.umriss();
    position_ = {std::clamp(landepunkt->x, u.x, u.rechts() - 1), std::clamp(landepunkt->y, u.y, u.unten() - 1)};
  }
  return position_;
}

void Einzelfuehrung::bewege(double dx, double dy) {
  const auto u = bereich_.umriss();
  const Punkt ziel{position_.x + dx, position_.y + dy};
  position_ = {std::clamp(ziel.x, u.x, u.rechts() - 1), std::clamp(ziel.y, u.y, u.unten() - 1)};
  if (!beiKante) return;
  // With an outline from 0 to 1920, x 1900 and dx 50 aim at 1950: the pointer stops at 1919 and 31
  // is reported. In a corner the horizontal edge wins, so one move gives at most one report.
  if (ziel.x < u.x) {
    beiKante({Kante::links, position_, u.x - ziel.x});
  } else if (ziel.x > u.rechts() - 1) {
    beiKante({Kante::rechts, position_, ziel.x - (u.rechts() - 1)});
  } else if (ziel.y < u.y) {
    beiKante({Kante::oben, position_, u.y - ziel.y});
  } else if (ziel.y > u.unten() - 1) {
    beiKante({Kante::unten, position_, ziel.y - (u.unten() - 1)});
  }
}

bool Einzelfuehrung::spiele(const Eingabe& eingabe, std::uint64_t) {
  if (const auto* b = eingabe.als<Eingabe::Bewegung>()) {
    bewege(b->dx, b->dy);
  } else if (const auto* z = eingabe.als<Eingabe::Ziehen>()) {
    bewege(z->dx, z->dy);
  }
  return true;
}

}  // namespace TrelvaniWindowsNetz
