/*
 * Computes the place of each control in the setup window from the DPI and from which optional
 * parts are shown. Positions are laid out from top to bottom in units of 96 DPI, with a running
 * lower edge that each shown part pushes down, and are scaled only when stored. Controls that are
 * not shown get no entry in `stellen`.
 */
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungslayout.h"

#include <cmath>

namespace TrelvaniWindowsOberflaeche {

using El = Einrichtungselement;

// `einrichtungselement` searches this list, so an element missing here cannot be found by its
// number.
const std::vector<Einrichtungselement>& alleElemente() {
  static const std::vector<Einrichtungselement> alle = {
      El::status,         El::host,           El::eigenerName,      El::hinweis,
      El::annahme,        El::aktualisierung, El::laden,            El::kopplungGruppe,
      El::kopplungFrage,  El::kopplungZahl,   El::stimmt,           El::abbrechen,
      El::einstellungenGruppe, El::autostart, El::autostartHinweis, El::zwischenablage,
      El::zwischenablageHinweis, El::kommandoGruppe, El::kommandoStrg, El::kommandoWindows,
      El::gekoppelteGruppe, El::gekoppelteListe, El::gekoppelteKeine, El::entfernen,
  };
  return alle;
}

std::optional<Einrichtungselement> einrichtungselement(int kennung) {
  for (auto e : alleElemente()) {
    if (static_cast<int>(e) == kennung) return e;
  }
  return std::nullopt;
}

bool bedienbar(Einrichtungselement e) {
  switch (e) {
    case El::laden:
    case El::stimmt:
    case El::abbrechen:
    case El::autostart:
    case El::zwischenablage:
    case El::kommandoStrg:
    case El::kommandoWindows:
    case El::gekoppelteListe:
    case El::entfernen: return true;
    default: return false;
  }
}

Einrichtungslayout Einrichtungslayout::rechne(int dpi, bool hinweis, bool kopplung, bool autostartHinweis,
                                              bool zwischenablageHinweis, bool annahme, bool gekoppelte,
                                              bool aktualisierung) {
  // Values under 48 DPI count as 48, which keeps the factor at 0.5 or more; 144 DPI gives 1.5.
  const double f = static_cast<double>(dpi < 48 ? 48 : dpi) / 96.0;
  const auto s = [f](double v) { return static_cast<int>(std::round(v * f)); };  // halves away from zero
  Einrichtungslayout l;
  const auto setze = [&](El e, double links, double rechts, double oben, double unten) {
    // Sizes are differences of rounded edges, so neighbours meet exactly. At 120 DPI `host` runs
    // from 47.5 to 75, stored as top 48 and height 27; rounding its height of 27.5 by itself would
    // give 28 and overlap the next line by a pixel.
    l.stellen[e] = Fensterstelle{s(links), s(oben), s(rechts) - s(links), s(unten) - s(oben)};
  };

  setze(El::status, 16, 444, 16, 38);
  setze(El::host, 16, 444, 38, 60);
  setze(El::eigenerName, 16, 444, 60, 82);
  double unten = 82;
  if (hinweis) {
    setze(El::hinweis, 16, 444, unten + 4, unten + 48);
    unten += 48;
  }
  if (annahme) {
    setze(El::annahme, 16, 444, unten + 4, unten + 48);
    unten += 48;
  }
  if (aktualisierung) {
    const double t = unten + 4;
    // The text is 22 high and the button beside it 30, so an offset of 4 centres it.
    setze(El::aktualisierung, 16, 286, t + 4, t + 26);
    setze(El::laden, 294, 444, t, t + 30);
    unten = t + 30;
  }
  double o = unten + luecke;
  if (kopplung) {
    setze(El::kopplungFrage, 28, 432, o + 24, o + 68);
    setze(El::kopplungZahl, 28, 432, o + 72, o + 120);
    setze(El::stimmt, 184, 304, o + 128, o + 158);
    setze(El::abbrechen, 312, 432, o + 128, o + 158);
    setze(El::kopplungGruppe, 16, 444, o, o + 170);
    // The group's 170 plus a gap of 8 before the next one.
    o += 178;
  }
  setze(El::autostart, 28, 432, o + 24, o + 46);
  double w = o + 46;
  if (autostartHinweis) {
    setze(El::autostartHinweis, 46, 432, w, w + 44);
    w += 44;
  }
  setze(El::zwischenablage, 28, 432, w + 4, w + 26);
  double a = w + 26;
  if (zwischenablageHinweis) {
    setze(El::zwischenablageHinweis, 46, 432, a, a + 22);
    a += 22;
  }
  // Placed after its contents, because the hints decide its height. With neither hint `a` is o +
  // 72 and the frame ends at o + 84.
  setze(El::einstellungenGruppe, 16, 444, o, a + 12);
  // 12 for the inner margin of the frame above and 8 for the gap.
  const double st = a + 20;
  setze(El::kommandoStrg, 28, 222, st + 24, st + 46);
  setze(El::kommandoWindows, 230, 432, st + 24, st + 46);
  setze(El::kommandoGruppe, 16, 444, st, st + 58);
  const double g = st + 66;
  double e = 0;
  if (gekoppelte) {
    setze(El::gekoppelteListe, 28, 432, g + 24, g + 94);
    setze(El::entfernen, 242, 432, g + 102, g + 132);
    // Both branches end 12 below their last control: 132 + 12 with the list, 46 + 12 without.
    e = g + 144;
  } else {
    setze(El::gekoppelteKeine, 28, 432, g + 24, g + 46);
    e = g + 58;
  }
  setze(El::gekoppelteGruppe, 16, 444, g, e);
  l.breite = s(breite96);
  // Rounded once from the unscaled sum, so it does not gather the rounding of the single rows.
  l.hoehe = s(e + rand);
  return l;
}

Einrichtungslayout Einrichtungslayout::rechne(int dpi, const Einrichtungsansicht& v) {
  // The flags are all `bool`, so a swapped pair would still compile; their order has to match the
  // declaration above.
  return rechne(dpi, v.hinweis.has_value(), v.kopplungSichtbar, v.autostartHinweis.has_value(),
                v.zwischenablageHinweis.has_value(), v.annahme.has_value(), !v.gekoppelte.empty(),
                v.aktualisierung.has_value());
}

}  // namespace TrelvaniWindowsOberflaeche
