/*
 * Turns the client's list of screens into the numbers exchanged with the host: one screen is
 * chosen as the main one, its size is reported, and heights are converted between desktop
 * coordinates and the host's scale. hauptIndex() is the base for the rest, as geometrie() marks
 * its choice as primary, and the exit height and landing point are computed on that geometry. The
 * functions keep no state and work from the area passed in. An area without screens has a fallback
 * in each of them.
 */
#include "TrelvaniLeitung/Sitzung/Hauptband.h"

#include <algorithm>

namespace TrelvaniLeitung::Hauptband {

using Trelvani::Edge;
using Trelvani::FocusPlacement;

std::optional<int> hauptIndex(const Arbeitsbereich& a) {
  const auto& s = a.bildschirme;
  if (s.empty()) return std::nullopt;
  // A screen exactly at the origin wins at once, whatever its place in the list.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i].flaeche.x == 0 && s[i].flaeche.y == 0) return static_cast<int>(i);
  }
  std::size_t best = 0;
  auto abstand = [&](std::size_t i) { return s[i].flaeche.x * s[i].flaeche.x + s[i].flaeche.y * s[i].flaeche.y; };
  for (std::size_t i = 1; i < s.size(); ++i) {
    const double d = abstand(i), b = abstand(best);
    const auto& f = s[i].flaeche;
    const auto& g = s[best].flaeche;
    // Squared distances suffice for comparing. On a tie the upper screen wins, then the one
    // further left: of corners (100,0) and (0,100), both at 10000, the first is taken.
    if (d < b || (d == b && (f.y < g.y || (f.y == g.y && f.x < g.x)))) best = i;
  }
  return static_cast<int>(best);
}

Rechteck haupt(const Arbeitsbereich& a) {
  const auto i = hauptIndex(a);
  return i ? a.bildschirme[static_cast<std::size_t>(*i)].flaeche : a.umriss();
}

std::pair<double, double> groesse(const Arbeitsbereich& a) {
  const auto r = haupt(a);
  return {r.breite, r.hoehe};
}

std::optional<Trelvani::DesktopGeometry> geometrie(const Arbeitsbereich& a) {
  const auto h = hauptIndex(a);
  if (!h) return std::nullopt;
  std::vector<Trelvani::Display> displays;
  for (std::size_t i = 0; i < a.bildschirme.size(); ++i) {
    const auto& f = a.bildschirme[i].flaeche;
    Trelvani::Display d;
    d.id = static_cast<std::uint32_t>(i + 1);
    d.frame = {{f.x, f.y}, {f.breite, f.hoehe}};
    d.isPrimary = static_cast<int>(i) == *h;
    d.scale = 1.0;
    displays.push_back(d);
  }
  return Trelvani::DesktopGeometry(std::move(displays));
}

double abgabehoehe(const Arbeitsbereich& a, Punkt p) {
  const auto g = geometrie(a);
  if (!g) return p.y - a.umriss().y;
  const Trelvani::Point q{p.x, p.y};
  const double hoehe = g->transferHeight(q);
  // A point outside the screens counts for the nearest one.
  const int index = g->displayIndexAt(q).value_or(g->nearestDisplayIndex(q));
  // At index 0 the primary's top is taken off: a transfer height of 350 with that top at 100 gives
  // 250. At other indices the height stays as it is.
  return index == 0 ? hoehe - g->primary().frame.minY() : hoehe;
}

Punkt landepunkt(const Arbeitsbereich& a, Edge kante, double lage, FocusPlacement landung, double restweg,
                 double zwischenraum, std::optional<Punkt> austritt) {
  const auto g = geometrie(a);
  if (!g) return {0, 0};
  // Distance from the side: at least 120, more for a wide gap, but at most a third of the width. A
  // gap of 20 gives 120 on a 1920 wide screen and 100 on a 300 wide one.
  auto inset = [&](double w) { return std::min(std::max(zwischenraum + 55, 120.0), w / 3); };
  // std::clamp is undefined when the upper bound lies below the lower, as on a screen less than
  // one unit high; the lower bound is used then.
  auto klemme = [](double v, double lo, double hi) { return hi < lo ? lo : std::clamp(v, lo, hi); };
  if (landung == FocusPlacement::wall && austritt) {
    const Trelvani::Point q{austritt->x, austritt->y};
    const auto& f = g->displays()[static_cast<std::size_t>(g->displayIndexAt(q).value_or(g->nearestDisplayIndex(q)))]
                        .frame;
    const double i = inset(f.width());
    const double x = kante == Edge::left ? f.minX() + i : f.maxX() - 1 - i;
    return {x, klemme(austritt->y, f.minY(), f.maxY() - 1)};
  }
  // Undoes the host's scale: lage counts from the top of the primary screen, Y is a desktop
  // coordinate.
  const double Y = lage + g->primary().frame.minY();
  int index = 0;
  if (landung == FocusPlacement::edge) {
    index = g->landingDisplayIndex(kante, Y);
  } else if (landung == FocusPlacement::wall) {
    // An edge landing enters on the side opposite to kante, a wall landing stays on the side of
    // kante itself, so the lookup gets the opposite edge.
    index = g->landingDisplayIndex(kante == Edge::left ? Edge::right : Edge::left, Y);
  }
  const auto& f = g->displays()[static_cast<std::size_t>(index)].frame;
  const double w = f.width();
  if (landung == FocusPlacement::center) return {f.minX() + w / 2, f.minY() + f.height() / 2};
  const double y = klemme(Y, f.minY(), f.maxY() - 1);
  const double i = inset(w);
  if (landung == FocusPlacement::wall) return {kante == Edge::left ? f.minX() + i : f.maxX() - 1 - i, y};
  // The overshoot carries the pointer further in, but not past the inset on the far side: with
  // width 1920 and inset 120, an overshoot of 300 gives 420 and one of 5000 gives 1800. A negative
  // one counts as 0.
  const double d = std::min(i + std::max(0.0, restweg), std::max(i, w - i));
  switch (kante) {
    case Edge::right: return {f.minX() + d, y};
    case Edge::left: return {f.minX() + w - d, y};
    default: return {f.minX() + w / 2, y};
  }
}

}  // namespace TrelvaniLeitung::Hauptband
