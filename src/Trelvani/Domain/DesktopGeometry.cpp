/*
 * Answers where a pointer stands on a desktop of one or more displays, where it may go, which side
 * it leaves by and where it lands. The constructor fixes the order, primary at index 0, and the
 * queries read that list without changing it. Several start from displayIndexAt and work in the
 * found display's frame; constrain and warpSafe fall back to the nearest display.
 */
#include "Trelvani/Domain/DesktopGeometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Trelvani {

namespace {

// Excludes the right and bottom edges, so a point on the edge shared by two neighbours belongs to
// just one of them. A NaN coordinate fails the comparisons and is contained nowhere.
bool containsHalfOpen(const Rect& r, Point p) {
  return r.minX() <= p.x && p.x < r.maxX() && r.minY() <= p.y && p.y < r.maxY();
}

bool containsClosed(const Rect& r, Point p) {
  return r.minX() <= p.x && p.x <= r.maxX() && r.minY() <= p.y && p.y <= r.maxY();
}

// Truncated toward zero and written without an integer conversion, so that
// no value can overflow one.
std::string truncated(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  char buf[400];
  // Adding 0.0 turns a negative zero into a plain one: -0.4 truncates to -0 and would print as
  // "-0".
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(v) + 0.0);
  return buf;
}

std::string scaleText(double s) {
  char buf[400];
  if (std::isfinite(s) && s == std::round(s))
    std::snprintf(buf, sizeof buf, "%.0f", s + 0.0);
  else
    std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

double noNaN(double v, double fallback) { return std::isnan(v) ? fallback : v; }

}  // namespace

DesktopGeometry::DesktopGeometry(std::vector<Display> displays) {
  if (displays.empty()) std::abort();
  // The list size stands for "none chosen yet"; each search stops at its first hit, and a later
  // rule runs only if the earlier ones found nothing.
  std::size_t chosen = displays.size();
  for (std::size_t i = 0; i < displays.size() && chosen == displays.size(); ++i)
    if (displays[i].isPrimary) chosen = i;
  for (std::size_t i = 0; i < displays.size() && chosen == displays.size(); ++i)
    if (displays[i].frame.origin == Point{0, 0}) chosen = i;
  if (chosen == displays.size()) chosen = 0;
  displays_.reserve(displays.size());
  displays_.push_back(displays[chosen]);
  displays_.front().isPrimary = true;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (i == chosen) continue;
    displays_.push_back(displays[i]);
    displays_.back().isPrimary = false;
  }
}

DesktopGeometry DesktopGeometry::single(Rect frame, std::uint32_t id, double scale) {
  return DesktopGeometry({Display{id, frame, true, scale}});
}

std::string DesktopGeometry::logDescription() const {
  std::string out;
  for (const Display& d : displays_) {
    if (!out.empty()) out += ";";
    out += std::to_string(d.id) + ":" + truncated(d.frame.minX()) + "," + truncated(d.frame.minY()) + "," +
           truncated(d.frame.width()) + "x" + truncated(d.frame.height()) + "@" + scaleText(d.scale);
  }
  return out;
}

std::optional<int> DesktopGeometry::indexOfDisplayId(std::uint32_t id) const {
  if (id == 0) return std::nullopt;
  for (int i = 0; i < count(); ++i)
    if (displays_[i].id == id) return i;
  return std::nullopt;
}

std::optional<int> DesktopGeometry::displayIndexStrictlyContaining(Point p) const {
  for (int i = 0; i < count(); ++i)
    if (containsHalfOpen(displays_[i].frame, p)) return i;
  return std::nullopt;
}

// The preference only settles points on a right or bottom edge that no display strictly contains;
// it does not override a strict hit.
std::optional<int> DesktopGeometry::displayIndexAt(Point p, std::optional<int> preferring) const {
  if (auto i = displayIndexStrictlyContaining(p)) return i;
  if (validIndex(preferring) && containsClosed(displays_[*preferring].frame, p)) return preferring;
  for (int i = 0; i < count(); ++i)
    if (containsClosed(displays_[i].frame, p)) return i;
  return std::nullopt;
}

int DesktopGeometry::nearestDisplayIndex(Point p) const {
  int best = 0;
  double bestDistance = std::numeric_limits<double>::max();
  for (int i = 0; i < count(); ++i) {
    const Point c = clampClosed(p, displays_[i].frame);
    const double d = std::hypot(p.x - c.x, p.y - c.y);
    // The strict comparison gives ties to the lower index. A NaN or infinite distance never wins,
    // so such a point ends at the primary.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

Point DesktopGeometry::clampClosed(Point p, const Rect& r) {
  return {clampCoordinate(p.x, r.minX(), r.maxX()), clampCoordinate(p.y, r.minY(), r.maxY())};
}

// A point strictly on some display passes, which lets the pointer cross between neighbours;
// otherwise it is held on the display it came from. On a frame from 0 to 1440, x = 1500 becomes
// 1440 with one display, but 1439 with two when nothing adjoins there.
Point DesktopGeometry::constrain(Point p, Point from, std::optional<int> preferring) const {
  if (displayIndexStrictlyContaining(p)) return p;
  const int i = displayIndexAt(from, preferring).value_or(nearestDisplayIndex(from));
  const Rect& f = displays_[i].frame;
  const Point c = clampClosed(p, f);
  if (count() >= 2 && !displayIndexStrictlyContaining(c)) return {std::min(c.x, f.maxX() - 1), std::min(c.y, f.maxY() - 1)};
  return c;
}

// With several displays the limit is one unit inside the right and bottom edges, since the edge
// itself may already belong to a neighbour.
Point DesktopGeometry::warpSafe(Point p, std::optional<int> preferring) const {
  const int i = displayIndexAt(p, preferring).value_or(nearestDisplayIndex(p));
  const Rect& f = displays_[i].frame;
  if (count() >= 2)
    return {std::min(f.maxX() - 1, std::max(f.minX(), noNaN(p.x, f.minX()))),
            std::min(f.maxY() - 1, std::max(f.minY(), noNaN(p.y, f.minY())))};
  return clampClosed(p, f);
}

std::optional<DesktopGeometry::EdgeHit> DesktopGeometry::outerEdge(Point p, double t, std::optional<int> preferring) const {
  const auto i = displayIndexAt(p, preferring);
  if (!i) return std::nullopt;
  const Rect& f = displays_[*i].frame;
  // Held half a unit inside the far edge so that a probe beside this display stays level with it;
  // at exactly maxY the half-open test would miss a neighbour of equal height.
  const double cy = std::min(f.maxY() - 0.5, std::max(f.minY(), p.y));
  const double cx = std::min(f.maxX() - 0.5, std::max(f.minX(), p.x));
  struct Side {
    Edge edge;
    bool test;
    Point probe;
  } sides[] = {
      {Edge::left, p.x <= f.minX() + t, {f.minX() - 0.5, cy}},
      {Edge::right, p.x >= f.maxX() - t, {f.maxX() + 0.5, cy}},
      {Edge::top, p.y <= f.minY() + t, {cx, f.minY() - 0.5}},
      {Edge::bottom, p.y >= f.maxY() - t, {cx, f.maxY() + 0.5}},
  };
  // A side is outer only if no display lies half a unit beyond it. With frames 0 to 1440 and 1440
  // to 2880 side by side, x = 1439 is near the right side, but the probe at 1440.5 hits the second
  // frame. In a corner, left and right are tried before top and bottom.
  for (const Side& s : sides)
    if (s.test && !displayIndexStrictlyContaining(s.probe)) return EdgeHit{s.edge, *i};
  return std::nullopt;
}

DesktopGeometry::Excursion DesktopGeometry::excursion(Point p, int beyond) const {
  if (!validIndex(beyond)) std::abort();
  const Rect& f = displays_[beyond].frame;
  auto positive = [](double v) { return v > 0 ? v : 0.0; };  // NaN gives 0
  // At most one value per axis is above zero for a normal frame: x = 1450 against a right edge at
  // 1440 gives right = 10 and left = 0.
  return {positive(f.minX() - p.x), positive(p.x - f.maxX()), positive(f.minY() - p.y), positive(p.y - f.maxY())};
}

double DesktopGeometry::transferHeight(Point p, std::optional<int> preferring) const {
  if (!std::isfinite(p.y)) {
    // Not a height at all: keep it on the primary display.
    const Rect& f = primary().frame;
    return clampCoordinate(p.y, f.minY(), f.maxY());
  }
  const auto i = displayIndexAt(p, preferring);
  if (!i || *i == 0) return p.y;
  const Rect& f = displays_[*i].frame;
  const double h = f.height();
  if (!(h > 0)) return p.y;
  // Rescales the relative height to the primary: y = 700 on a display starting at 200 and 1000
  // high gives 0.5, hence 450 on a primary 900 high.
  double r = (p.y - f.minY()) / h;
  r = r <= 0 ? 0.0 : std::min(1.0, r);
  return r * primaryHeight();
}

int DesktopGeometry::landingDisplayIndex(Edge exitEdge, double height) const {
  const Rect& pf = primary().frame;
  // Clamping into the primary's rows makes the primary itself a candidate in the loop, provided it
  // is at least half a unit high.
  const double y = std::min(pf.maxY() - 0.5, std::max(pf.minY(), noNaN(height, pf.minY())));
  if (exitEdge == Edge::top || exitEdge == Edge::bottom) return 0;
  std::optional<int> chosen;
  for (int i = 0; i < count(); ++i) {
    const Rect& f = displays_[i].frame;
    if (!(f.minY() <= y && y < f.maxY())) continue;
    if (!chosen) {
      chosen = i;
      continue;
    }
    const Rect& c = displays_[*chosen].frame;
    // Leaving left lands on the rightmost display at that height, leaving right on the leftmost.
    // With frames 0 to 1440 and 1440 to 2880, left picks the second and right the first; on a tie
    // the lower index stays.
    if (exitEdge == Edge::left ? f.maxX() > c.maxX() : f.minX() < c.minX()) chosen = i;
  }
  return chosen.value_or(0);
}

}  // namespace Trelvani
