/*
 * Converts between screen points, physical pixels and the normalised coordinates spanning the
 * whole virtual desktop. Positions are first pulled onto a real screen, since the rectangle around
 * all screens can contain gaps. The normalised value is then computed relative to that rectangle's
 * origin, and the reverse direction depends on which reading of the value is assumed. Without
 * screens, the desktop's conversions return none.
 */
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"

#include <algorithm>
#include <cmath>

namespace TrelvaniWindowsRegeln {

Pixel Pixelrechteck::geklemmt(Pixel p) const {
  const auto klemme = [](std::int64_t v, std::int64_t unten, std::int64_t oben) {
    // The right and lower edges are exclusive: with x 0 and width 1920, 1920 becomes 1919.
    return std::min(std::max(v, unten), oben - 1);
  };
  return {klemme(p.x, x, rechts()), klemme(p.y, y, unten())};
}

std::pair<double, double> WindowsBildschirm::groesseInPunkten() const {
  return {static_cast<double>(flaeche.breite) / skalierung(), static_cast<double>(flaeche.hoehe) / skalierung()};
}

Pixel WindowsBildschirm::pixel(double a, double b) const {
  const Pixel p{flaeche.x + static_cast<std::int64_t>(std::floor(a * skalierung())),
                flaeche.y + static_cast<std::int64_t>(std::floor(b * skalierung()))};
  return flaeche.geklemmt(p);
}

std::pair<double, double> WindowsBildschirm::punkt(Pixel p) const {
  // Aims at the pixel's centre, so that converting back with floor finds the same pixel: at scale
  // 1.5, offset 3 gives 2.33 points, and 2.33 * 1.5 = 3.5 falls to 3.
  return {(static_cast<double>(p.x - flaeche.x) + 0.5) / skalierung(),
          (static_cast<double>(p.y - flaeche.y) + 0.5) / skalierung()};
}

namespace Normierung {

std::int64_t wert(std::int64_t i, std::int64_t l, Normrundung rundung) {
  if (l < 2) return 0;
  i = std::clamp<std::int64_t>(i, 0, l - 1);
  // Rounds up, so that each reading in index() returns i. For l = 1920 and i = 1 this gives 35,
  // which all three read as 1; 34 would be cut off to 0.
  if (rundung == Normrundung::alleLesarten) return (i * 65535 + l - 2) / (l - 1);
  // The middle of the pixel's share of 65536 values: for l = 1920, pixel 0 gives 17 and pixel 1
  // gives 51.
  return std::min<std::int64_t>((i * 131072 + 65536) / (2 * l), hoechstwert);
}

std::int64_t index(std::int64_t w, std::int64_t l, NormLesart lesart) {
  if (l < 2) return 0;
  w = std::clamp<std::int64_t>(w, 0, hoechstwert);
  switch (lesart) {
    case NormLesart::pixelflaechen:
      return w * l / 65536;
    case NormLesart::eckpixelGerundet:
      // Adding half the divisor rounds to the nearest pixel, where the next case cuts off.
      return (2 * w * (l - 1) + 65535) / 131070;
    case NormLesart::eckpixelAbgeschnitten:
      return w * (l - 1) / 65535;
  }
  return 0;
}

}  // namespace Normierung

std::optional<Pixelrechteck> WindowsDesktop::virtuell() const {
  if (bildschirme.empty()) return std::nullopt;
  std::int64_t l = bildschirme.front().flaeche.x, o = bildschirme.front().flaeche.y;
  std::int64_t r = bildschirme.front().flaeche.rechts(), u = bildschirme.front().flaeche.unten();
  // Origins may be negative: screens from -1920 to 0 and from 0 to 1920 give x -1920 and width
  // 3840.
  for (const auto& b : bildschirme) {
    l = std::min(l, b.flaeche.x), o = std::min(o, b.flaeche.y);
    r = std::max(r, b.flaeche.rechts()), u = std::max(u, b.flaeche.unten());
  }
  return Pixelrechteck{l, o, r - l, u - o};
}

std::optional<WindowsBildschirm> WindowsDesktop::bildschirm(Pixel p) const {
  for (const auto& b : bildschirme) {
    if (b.flaeche.enthaelt(p)) return b;
  }
  return std::nullopt;
}

std::optional<Pixel> WindowsDesktop::naechster(Pixel p) const {
  if (bildschirme.empty()) return std::nullopt;
  for (const auto& b : bildschirme) {
    if (b.flaeche.enthaelt(p)) return p;
  }
  std::optional<Pixel> bester;
  std::int64_t abstand = 0;
  for (const auto& b : bildschirme) {
    const Pixel q = b.flaeche.geklemmt(p);
    const std::int64_t dx = q.x - p.x, dy = q.y - p.y;
    const std::int64_t d = dx * dx + dy * dy;
    // Squared distances are enough for comparing; on a tie the screen listed first wins.
    if (!bester || d < abstand) {
      bester = q;
      abstand = d;
    }
  }
  return bester;
}

std::optional<std::pair<std::int64_t, std::int64_t>> WindowsDesktop::normiert(Pixel p) const {
  const auto v = virtuell();
  const auto q = naechster(p);
  if (!v || !q) return std::nullopt;
  return std::pair{Normierung::wert(q->x - v->x, v->breite, rundung), Normierung::wert(q->y - v->y, v->hoehe, rundung)};
}

std::optional<Pixel> WindowsDesktop::pixel(std::int64_t a, std::int64_t b, NormLesart lesart) const {
  const auto v = virtuell();
  if (!v) return std::nullopt;
  // The result is not pulled onto a screen, so it can lie in a gap.
  return Pixel{v->x + Normierung::index(a, v->breite, lesart), v->y + Normierung::index(b, v->hoehe, lesart)};
}

std::optional<Pixel> WindowsDesktop::ziel(Pixel von, double punkteX, double punkteY, Deltarest& rest) const {
  const auto s = naechster(von);
  if (!s) return std::nullopt;
  const auto m = bildschirm(*s);
  if (!m) return std::nullopt;
  // The scale of the starting screen applies to the whole movement, even if it ends on another
  // one.
  const double gx = punkteX * m->skalierung() + rest.x;
  const double gy = punkteY * m->skalierung() + rest.y;
  const double tx = std::trunc(gx), ty = std::trunc(gy);
  // Carries the lost fraction into the next call, so small movements add up: at scale 1.25, four
  // steps of one point move 1, 1, 1 and 2 pixels. Cutting toward zero treats both directions
  // alike.
  rest = {gx - tx, gy - ty};
  return naechster({s->x + static_cast<std::int64_t>(tx), s->y + static_cast<std::int64_t>(ty)});
}

}  // namespace TrelvaniWindowsRegeln
