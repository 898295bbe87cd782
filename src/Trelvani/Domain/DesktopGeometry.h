#pragma once
// The local displays of one machine as one desktop: display 0 is the primary
// display, coordinates have their origin at its top-left corner, y grows
// downwards. A pure value; the answers to the pointer hand-over questions.
//
// Coordinates that are not numbers never come out of a clamp: a NaN coordinate
// clamps to the low side of the range it is clamped into.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/Geometry.h"

namespace Trelvani {

struct Display {
  std::uint32_t id = 0;  // 0: none
  Rect frame;
  bool isPrimary = false;
  double scale = 1.0;
  bool operator==(const Display&) const = default;
};

class DesktopGeometry {
 public:
  struct EdgeHit {
    Edge edge;
    int displayIndex;
    bool operator==(const EdgeHit&) const = default;
  };
  struct Excursion {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const Excursion&) const = default;
  };

  // Puts the primary display first (the first flagged one, else the first at
  // origin (0, 0), else the first) and flags only it. An empty list is a
  // programming error and stops the process.
  explicit DesktopGeometry(std::vector<Display> displays);
  static DesktopGeometry single(Rect frame, std::uint32_t id = 0, double scale = 2.0);

  const std::vector<Display>& displays() const { return displays_; }
  int count() const { return static_cast<int>(displays_.size()); }
  const Display& primary() const { return displays_.front(); }
  double primaryHeight() const { return primary().frame.height(); }
  // "id:x,y,wxh@scale" per display, joined by ";".
  std::string logDescription() const;

  // Id 0 never matches.
  std::optional<int> indexOfDisplayId(std::uint32_t id) const;
  std::optional<int> displayIndexStrictlyContaining(Point p) const;
  std::optional<int> displayIndexAt(Point p, std::optional<int> preferring = std::nullopt) const;
  bool isOnDesktop(Point p) const { return displayIndexAt(p).has_value(); }
  int nearestDisplayIndex(Point p) const;
  static Point clampClosed(Point p, const Rect& rect);
  Point constrain(Point p, Point from, std::optional<int> preferring = std::nullopt) const;
  Point warpSafe(Point p, std::optional<int> preferring = std::nullopt) const;
  std::optional<EdgeHit> outerEdge(Point p, double threshold, std::optional<int> preferring = std::nullopt) const;
  // `beyond` must be a valid index (the process stops otherwise).
  Excursion excursion(Point p, int beyond) const;
  double transferHeight(Point p, std::optional<int> preferring = std::nullopt) const;
  int landingDisplayIndex(Edge exitEdge, double height) const;

  bool operator==(const DesktopGeometry&) const = default;

 private:
  bool validIndex(std::optional<int> i) const { return i && *i >= 0 && *i < count(); }
  std::vector<Display> displays_;
};

}  // namespace Trelvani
