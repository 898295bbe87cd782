#pragma once
// A side of a screen. Messages and stored forms carry the raw value (a number
// in JSON).
#include <cstdint>
#include <optional>
#include <string_view>

namespace Trelvani {

enum class Edge : std::uint8_t { left = 0, right = 1, top = 2, bottom = 3 };

constexpr std::optional<Edge> edgeFromRaw(std::uint8_t raw) {
  if (raw <= 3) return static_cast<Edge>(raw);
  return std::nullopt;
}

constexpr std::uint8_t rawValue(Edge e) { return static_cast<std::uint8_t>(e); }

constexpr Edge opposite(Edge e) {
  switch (e) {
    case Edge::left: return Edge::right;
    case Edge::right: return Edge::left;
    case Edge::top: return Edge::bottom;
    case Edge::bottom: return Edge::top;
  }
  return e;
}

constexpr std::string_view description(Edge e) {
  switch (e) {
    case Edge::left: return "left";
    case Edge::right: return "right";
    case Edge::top: return "top";
    case Edge::bottom: return "bottom";
  }
  return "?";
}

}  // namespace Trelvani
