/*
 * Finds the screen under a point and works out where a pointer may go on a desktop of several
 * screens. halter() is the base lookup; clamping, sliding and the outer-edge test all ask it,
 * directly or through enthaelt(). gleite() slides only when the target lies off the screens, and
 * then hands one axis after the other to gleiteAchse(), which walks from screen to screen.
 */
#include "TrelvaniFuehrung/Arbeitsbereich.h"

#include <algorithm>
#include <cmath>

namespace TrelvaniFuehrung {

Punkt Rechteck::geklemmt(Punkt p, double rand) const {
  // Unlike std::clamp this stays defined when hi falls below lo, as on a screen narrower than
  // rand.
  auto klemme = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
  return {klemme(p.x, x, rechts() - rand), klemme(p.y, y, unten() - rand)};
}

namespace {
std::int32_t pixelbreite(const Bildschirm& b) { return b.drehung % 2 == 1 ? b.bildpunkteHoehe : b.bildpunkteBreite; }
}  // namespace

double Bildschirm::skalierung() const {
  if (!(flaeche.breite > 0)) return 1.0;
  const std::int32_t px = pixelbreite(*this);
  if (px > 0) return px / flaeche.breite;
  return ganzzahligeSkalierung >= 2 ? ganzzahligeSkalierung : 1.0;
}

double Bildschirm::relativFaktor() const {
  if (ganzzahligeSkalierung < 2) return 1.0;
  double s = 1.0;
  if (flaeche.breite > 0) {
    const std::int32_t px = pixelbreite(*this);
    s = px > 0 ? px / flaeche.breite : ganzzahligeSkalierung;
  }
  // A ratio near 1 despite an integer scale of 2 or more means the coordinates count pixels, so
  // motion needs the scale: at scale 2, 3840 pixels over a width of 3840 give 2, over a width of
  // 1920 they give 1.
  return std::fabs(s - 1.0) < 0.01 ? static_cast<double>(ganzzahligeSkalierung) : 1.0;
}

// The box can cover gaps between screens, so a point inside it need not lie on one.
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
  // Truncated towards zero; a value outside the 32-bit range (the caller's
  // fault) gives 0 rather than an undefined conversion.
  auto ganz = [](double v) {
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<std::int32_t>(v) : std::int32_t{0};
  };
  b.bildpunkteBreite = ganz(breite);
  b.bildpunkteHoehe = ganz(hoehe);
  return {{b}};
}

const Bildschirm* Arbeitsbereich::halter(Punkt p) const {
  for (const auto& b : bildschirme)
    if (b.flaeche.enthaelt(p)) return &b;
  return nullptr;
}

std::optional<Bildschirm> Arbeitsbereich::bildschirm(Punkt bei) const {
  if (const Bildschirm* b = halter(bei)) return *b;
  return std::nullopt;
}

Punkt Arbeitsbereich::geklemmt(Punkt p, double rand) const {
  if (const Bildschirm* s = halter(p)) {
    const Rechteck& f = s->flaeche;
    double x = p.x, y = p.y;
    // The far border belongs to the next screen if there is one. Only without a neighbour is the
    // pointer kept rand inside: with rand 1 on a screen 1920 wide, 1919.5 becomes 1919.
    if (x > f.rechts() - rand && !enthaelt({f.rechts(), p.y})) x = f.rechts() - rand;
    if (y > f.unten() - rand && !enthaelt({x, f.unten()})) y = f.unten() - rand;
    return {x, y};
  }
  if (bildschirme.empty()) return p;
  Punkt best{};
  double bestAbstand = 0;
  bool erster = true;
  for (const auto& b : bildschirme) {
    const Punkt k = b.flaeche.geklemmt(p, rand);
    const double d = (k.x - p.x) * (k.x - p.x) + (k.y - p.y) * (k.y - p.y);
    // Strictly less, so of two equally near screens the earlier one in the list wins.
    if (erster || d < bestAbstand) {
      best = k;
      bestAbstand = d;
      erster = false;
    }
  }
  return best;
}

// One axis of a sliding move. `waagrecht`: the x axis at the fixed row
// `quer`; otherwise the y axis at the fixed column `quer`.
double Arbeitsbereich::gleiteAchse(bool waagrecht, double start, double ziel, double quer, double delta,
                                   double rand) const {
  auto punkt = [&](double v) { return waagrecht ? Punkt{v, quer} : Punkt{quer, v}; };
  if (delta == 0) return start;
  const Bildschirm* s = halter(punkt(start));
  if (!s) return start;
  auto grenzen = [&](const Bildschirm& b, double& lo, double& hi) {
    lo = waagrecht ? b.flaeche.x : b.flaeche.y;
    hi = waagrecht ? b.flaeche.rechts() : b.flaeche.unten();
  };
  double lo = 0, hi = 0;
  grenzen(*s, lo, hi);
  std::size_t kreuzungen = 0;
  for (;;) {
    if (lo <= ziel && ziel < hi) {
      if (ziel > hi - rand && !enthaelt(punkt(hi))) return hi - rand;
      return ziel;
    }
    // hi lies outside the half-open range and so probes the neighbour directly, while lo still
    // belongs to this screen and needs half a point more.
    const Bildschirm* nachbar = delta > 0 ? halter(punkt(hi)) : halter(punkt(lo - 0.5));
    if (!nachbar) return delta > 0 ? hi - rand : lo;
    // Bounds the walk by the number of screens; beyond that the axis stays at its start.
    if (kreuzungen == bildschirme.size()) return start;
    ++kreuzungen;
    grenzen(*nachbar, lo, hi);
  }
}

Punkt Arbeitsbereich::gleite(Punkt von, double dx, double dy, double rand) const {
  const Punkt ziel{von.x + dx, von.y + dy};
  if (enthaelt(ziel) || !enthaelt(von)) return geklemmt(ziel, rand);
  double x = von.x, y = von.y;
  // The longer axis goes first, and the other then runs along the row or column it reached, which
  // decides what screens the second can enter.
  if (std::fabs(dy) > std::fabs(dx)) {
    y = gleiteAchse(false, y, ziel.y, x, dy, rand);
    x = gleiteAchse(true, x, ziel.x, y, dx, rand);
  } else {
    x = gleiteAchse(true, x, ziel.x, y, dx, rand);
    y = gleiteAchse(false, y, ziel.y, x, dy, rand);
  }
  return {x, y};
}

bool Arbeitsbereich::istAussenkante(Kante kante, Punkt bei, double rand) const {
  switch (kante) {
    case Kante::links: bei.x -= rand; break;
    case Kante::rechts: bei.x += rand; break;
    case Kante::oben: bei.y -= rand; break;
    case Kante::unten: bei.y += rand; break;
  }
  return !enthaelt(bei);
}

}  // namespace TrelvaniFuehrung
