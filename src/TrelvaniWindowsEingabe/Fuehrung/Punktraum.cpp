#include "TrelvaniWindowsEingabe/Fuehrung/Punktraum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace TrelvaniWindowsEingabe {

namespace R = TrelvaniWindowsRegeln;

Punktraum::Punktraum(R::WindowsDesktop d) : desktop(std::move(d)) {
  const R::WindowsBildschirm* wahl = nullptr;
  for (const auto& b : desktop.bildschirme) {
    if (b.flaeche.x == 0 && b.flaeche.y == 0) {
      wahl = &b;
      break;
    }
  }
  if (!wahl && !desktop.bildschirme.empty()) wahl = &desktop.bildschirme.front();
  bezug = wahl && wahl->skalierung() > 0 ? wahl->skalierung() : 1.0;
}

TrelvaniFuehrung::Punkt Punktraum::punkt(R::Pixel p) const {
  return {static_cast<double>(p.x) / bezug, static_cast<double>(p.y) / bezug};
}

std::optional<R::Pixel> Punktraum::pixel(TrelvaniFuehrung::Punkt q) const {
  return desktop.naechster({static_cast<std::int64_t>(std::round(q.x * bezug)),
                            static_cast<std::int64_t>(std::round(q.y * bezug))});
}

double Punktraum::deltafaktor(TrelvaniFuehrung::Punkt q) const {
  const auto p = pixel(q);
  if (!p) return 1.0;
  const auto m = desktop.bildschirm(*p);
  if (!m) return 1.0;
  return m->skalierung() / bezug;
}

TrelvaniFuehrung::Arbeitsbereich Punktraum::arbeitsbereich() const {
  const auto saettige = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
  };
  TrelvaniFuehrung::Arbeitsbereich a;
  for (std::size_t i = 0; i < desktop.bildschirme.size(); ++i) {
    const auto& f = desktop.bildschirme[i].flaeche;
    TrelvaniFuehrung::Bildschirm b;
    b.name = "bildschirm-" + std::to_string(i);
    b.flaeche = {static_cast<double>(f.x) / bezug, static_cast<double>(f.y) / bezug,
                 static_cast<double>(f.breite) / bezug, static_cast<double>(f.hoehe) / bezug};
    b.bildpunkteBreite = saettige(f.breite);
    b.bildpunkteHoehe = saettige(f.hoehe);
    b.ganzzahligeSkalierung = 1;
    b.drehung = 0;
    a.bildschirme.push_back(b);
  }
  return a;
}

}  // namespace TrelvaniWindowsEingabe
