/*
 * Computes where the drop bubbles, the hint, the glow strip and the enclosing window go for a
 * given screen edge, and answers pointer questions about the result. make fixes the arc centre and
 * the angles, widens the radius until the bubbles stand apart, moves the whole fan into the inset
 * area and then derives the remaining rectangles from the moved bubbles. That order matters, since
 * hint and window depend on the final positions. target and pointerLeft only read the finished
 * layout. The y axis points up, so the top edge lies at maxY.
 */
#include "Trelvani/Host/FileDrop/FileDropFanLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Trelvani {

namespace {

constexpr double pi = std::numbers::pi;

// A negative distance shrinks the rectangle, which is how make gets the inset area.
Rect grown(const Rect& r, double d) {
  return Rect{{r.minX() - d, r.minY() - d}, {r.width() + 2 * d, r.height() + 2 * d}};
}

Rect unite(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  return Rect{{x0, y0}, {std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0}};
}

// The comparisons are strict, so rectangles that merely touch do not intersect.
bool intersects(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

Rect intersection(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return Rect{};
  return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

Rect centred(double x, double y, Size s) { return Rect{{x - s.width / 2, y - s.height / 2}, s}; }

// Half-open: the left and lower sides belong to the rectangle, the right and upper ones do not.
bool contains(const Rect& r, Point p) { return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY(); }

Rect offset(const Rect& r, double dx, double dy) { return Rect{{r.origin.x + dx, r.origin.y + dy}, r.size}; }

}  // namespace

// An axis on which the rectangle is larger than the bounds stays at 0. A rectangle from 0 to 190
// in bounds from 10 to 500 moves by 10.
std::pair<double, double> FileDropFanLayout::shift(const Rect& rect, const Rect& into) {
  double dx = 0, dy = 0;
  if (into.width() >= rect.width()) {
    if (into.minX() > rect.minX()) dx = into.minX() - rect.minX();
    if (rect.maxX() > into.maxX()) dx = into.maxX() - rect.maxX();
  }
  if (into.height() >= rect.height()) {
    if (into.minY() > rect.minY()) dy = into.minY() - rect.minY();
    if (rect.maxY() > into.maxY()) dy = into.maxY() - rect.maxY();
  }
  return {dx, dy};
}

FileDropFanLayout FileDropFanLayout::make(Point anchor, Edge edge, const Rect& area, int count) {
  // Any count below 2 still yields one bubble, so bubbles.front() is valid further down.
  const int n = count >= 2 ? count : 1;
  // H is the direction from the edge into the screen, in radians: 0 points right, pi / 2 points
  // up.
  double H = 0;
  switch (edge) {
    case Edge::left: H = 0; break;
    case Edge::right: H = pi; break;
    case Edge::top: H = -pi / 2; break;
    case Edge::bottom: H = pi / 2; break;
  }
  // The centre may slide along the edge only within the middle band: on a side edge of an area
  // 1000 high starting at 0, an anchor at 900 becomes 600.
  Point A = anchor;
  if (edge == Edge::left || edge == Edge::right) {
    A.y = std::min(area.minY() + verticalBandHigh * area.height(), std::max(anchor.y, area.minY() + verticalBandLow * area.height()));
  } else {
    A.x = std::min(area.minX() + verticalBandHigh * area.width(), std::max(anchor.x, area.minX() + verticalBandLow * area.width()));
  }
  double step = 0;
  if (count >= 2) {
    const double spread = (n - 1) * 0.36 * pi / 1.2 + 0.2;
    const double half = spread < maxSpread ? 0.5 * spread : 0.39 * pi;
    // n / 2 is an integer division and equals the largest offset from the middle. Three bubbles
    // have a spread of about 2.08 and a step of about 1.04; with four the spread is capped, and
    // the step is 0.39 pi / 2, about 0.61.
    step = half / (n / 2);
  }
  // An area 1440 wide gives 244.8; one 1920 wide would give 326.4 and is held at 290.
  double R = std::min(maxRadius, std::max(minRadius, radiusShare * area.width()));
  auto build = [&](double radius) {
    std::vector<Rect> out;
    out.push_back(centred(A.x + std::cos(H) * 0.95 * radius, A.y + std::sin(H) * 0.95 * radius * 1.05, centerSize));
    for (int k = 1; k < n; ++k) {
      // Offsets alternate around the middle: k = 1, 2, 3, 4 gives -1, 1, -2, 2. An even count
      // therefore has one more bubble on the negative side.
      const int o = k % 2 ? -((k + 1) / 2) : k / 2;
      const double angle = H + o * step;
      out.push_back(centred(A.x + std::cos(angle) * radius, A.y + std::sin(angle) * radius * 1.05, bubbleSize));
    }
    return out;
  };
  std::vector<Rect> bubbles = build(R);
  // The angles stay fixed and only the radius grows, by 8 a round, until no pair collides. The
  // limit ends the search even if some pair still does.
  while (R < 900) {
    bool collides = false;
    for (std::size_t i = 0; i < bubbles.size() && !collides; ++i)
      for (std::size_t j = i + 1; j < bubbles.size() && !collides; ++j)
        collides = intersects(bubbles[j], grown(bubbles[i], gap / 2));
    if (!collides) break;
    R += 8;
    bubbles = build(R);
  }
  const Rect safe = grown(area, -screenInset);
  Rect U = bubbles.front();
  for (const auto& b : bubbles) U = unite(U, b);
  const auto [dx, dy] = shift(U, safe);
  for (auto& b : bubbles) b = offset(b, dx, dy);
  U = offset(U, dx, dy);
  // The arc centre moves with the bubbles, otherwise the arc would no longer run through them.
  A = {A.x + dx, A.y + dy};

  double hx = (U.minX() + U.maxX()) / 2 - hintSize.width / 2;
  // The hint goes 24 below the fan, or above it when there is no room below; then it is clamped
  // sideways into the inset area.
  double hy = U.minY() - 24 - hintSize.height;
  if (hy < safe.minY()) hy = U.maxY() + 24;
  hx = std::min(safe.maxX() - hintSize.width, std::max(hx, safe.minX()));
  const Rect hint{{hx, hy}, hintSize};

  Rect glow;
  switch (edge) {
    case Edge::left: glow = Rect{{area.minX(), area.minY()}, {glowWidth, area.height()}}; break;
    case Edge::right: glow = Rect{{area.maxX() - glowWidth, area.minY()}, {glowWidth, area.height()}}; break;
    case Edge::top: glow = Rect{{area.minX(), area.maxY() - glowWidth}, {area.width(), glowWidth}}; break;
    case Edge::bottom: glow = Rect{{area.minX(), area.minY()}, {area.width(), glowWidth}}; break;
  }
  const Rect arcBox{{A.x - R, A.y - 1.05 * R}, {2 * R, 2.1 * R}};
  // The window starts from the padded fan and hint, takes in the arc and the glow, and is finally
  // cut to the area.
  Rect all = grown(unite(hint, U), shadowPad);
  all = unite(all, grown(U, 120));
  all = unite(all, arcBox);
  all = unite(all, glow);
  // The values are assigned by position, so their order must follow the field order of the struct.
  return {bubbles, hint, A, R, glow, intersection(area, all), edge};
}

// The index is that of the bubble, with 0 for the middle one; where bubbles overlap, the lower
// index wins. Between bubbles there is no target.
std::optional<std::size_t> FileDropFanLayout::target(Point at) const {
  for (std::size_t i = 0; i < bubbles.size(); ++i)
    if (contains(bubbles[i], at)) return i;
  return std::nullopt;
}

// Only moving further into the screen counts as leaving: for the left edge, more than 100 beyond
// the fan's right side. Moving along the edge or back towards it does not.
bool FileDropFanLayout::pointerLeft(Point p) const {
  if (bubbles.empty()) return false;
  Rect U = bubbles.front();
  for (const auto& b : bubbles) U = unite(U, b);
  switch (edge) {
    case Edge::left: return p.x > U.maxX() + leaveDistance;
    case Edge::right: return p.x < U.minX() - leaveDistance;
    case Edge::top: return p.y < U.minY() - leaveDistance;
    case Edge::bottom: return p.y > U.maxY() + leaveDistance;
  }
  return false;
}

}  // namespace Trelvani
