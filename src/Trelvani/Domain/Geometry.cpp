#include "Trelvani/Domain/Geometry.h"

namespace Trelvani {

namespace {
std::optional<std::pair<double, double>> pair(const nlohmann::json& j) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) return std::nullopt;
  const double a = j[0].get<double>(), b = j[1].get<double>();
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  return std::make_pair(a, b);
}
}  // namespace

nlohmann::json pointJSON(Point p) { return nlohmann::json::array({p.x, p.y}); }
nlohmann::json sizeJSON(Size s) { return nlohmann::json::array({s.width, s.height}); }

std::optional<Point> pointFromJSON(const nlohmann::json& j) {
  auto v = pair(j);
  if (!v) return std::nullopt;
  return Point{v->first, v->second};
}

std::optional<Size> sizeFromJSON(const nlohmann::json& j) {
  auto v = pair(j);
  if (!v) return std::nullopt;
  return Size{v->first, v->second};
}

}  // namespace Trelvani
