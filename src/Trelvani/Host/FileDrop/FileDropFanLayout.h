#pragma once
// The geometry of the drop fan: one bubble per drop target on an arc that
// bulges from the screen edge into the screen, the middle one larger, with a
// hint, a glow strip along the edge and the window that holds it all.
#include <optional>
#include <utility>
#include <vector>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/Geometry.h"

namespace Trelvani {

struct FileDropFanLayout {
  static constexpr Size bubbleSize{166, 132};
  static constexpr Size centerSize{190, 144};
  static constexpr Size hintSize{300, 30};
  static constexpr double radiusShare = 0.17;
  static constexpr double minRadius = 230;
  static constexpr double maxRadius = 290;
  static constexpr double verticalBandLow = 0.4, verticalBandHigh = 0.6;
  static constexpr double maxSpread = 2.4504422698000385;  // 0.78 pi
  static constexpr double gap = 12;
  static constexpr double screenInset = 10;
  static constexpr double shadowPad = 40;
  static constexpr double glowWidth = 18;
  static constexpr double leaveDistance = 100;

  std::vector<Rect> bubbles;  // element 0 is the middle bubble
  Rect hint;
  Point arcCenter;
  double radius = 0;
  Rect glow;
  Rect window;
  Edge edge = Edge::left;

  static FileDropFanLayout make(Point anchor, Edge edge, const Rect& area, int count);
  std::optional<std::size_t> target(Point at) const;
  bool pointerLeft(Point p) const;
  // How far a rectangle must move to lie inside the bounds, per axis where it fits.
  static std::pair<double, double> shift(const Rect& rect, const Rect& into);
  bool operator==(const FileDropFanLayout&) const = default;
};

}  // namespace Trelvani
