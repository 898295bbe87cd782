#pragma once
// Points, sizes and rectangles of 64-bit floating-point numbers in one
// global coordinate space (x to the right, y downwards).
#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace Trelvani {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double width() const { return maxX() - minX(); }
  double height() const { return maxY() - minY(); }
  bool operator==(const Rect&) const = default;
};

// v kept within [lo, hi]; a value that is not a number goes to lo, so that no
// NaN leaves a clamp.
inline double clampCoordinate(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::max(lo, std::min(v, hi));
}

// JSON forms: a point is [x, y], a size [width, height].
nlohmann::json pointJSON(Point p);
nlohmann::json sizeJSON(Size s);
std::optional<Point> pointFromJSON(const nlohmann::json& j);
std::optional<Size> sizeFromJSON(const nlohmann::json& j);

}  // namespace Trelvani
