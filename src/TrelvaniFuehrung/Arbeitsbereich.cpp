#include "TrelvaniFuehrung/Arbeitsbereich.h"

#include <algorithm>

namespace TrelvaniFuehrung {

Rechteck Arbeitsbereich::umriss() const {
  if (bildschirme.empty()) return {};
  double links = bildschirme.front().flaeche.x, oben = bildschirme.front().flaeche.y;
  double rechts = bildschirme.front().flaeche.rechts(), unten = bildschirme.front().flaeche.unten();
  for (const auto& b : bildschirme) {
    links = std::min(links, b.flaeche.x);
    oben = std::min(oben, b.flaeche.y);
    rechts = std::max(rechts, b.flaeche.rechts());
    unten = std::max(unten, b.flaeche.unten());
  }
  return {links, oben, rechts - links, unten - oben};
}

Arbeitsbereich Arbeitsbereich::einer(double breite, double hoehe) {
  Bildschirm b;
  b.name = "einzeln";
  b.flaeche = {0, 0, breite, hoehe};
  b.bildpunkteBreite = static_cast<std::int32_t>(breite);
  b.bildpunkteHoehe = static_cast<std::int32_t>(hoehe);
  return {{b}};
}

}  // namespace TrelvaniFuehrung
