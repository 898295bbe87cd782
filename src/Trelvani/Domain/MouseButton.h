#pragma once
// A mouse button as the input events carry it (one byte, 0 to 4).
#include <cstdint>
#include <optional>

#include "Trelvani/Compat/EventConstants.h"

namespace Trelvani {

enum class MouseButton : std::uint8_t { left = 0, right = 1, middle = 2, button4 = 3, button5 = 4 };

constexpr std::optional<MouseButton> mouseButtonFromRaw(std::uint8_t raw) {
  if (raw <= 4) return static_cast<MouseButton>(raw);
  return std::nullopt;
}

constexpr std::uint8_t rawValue(MouseButton b) { return static_cast<std::uint8_t>(b); }

// The host platform's button; the host has no fourth and fifth button, they
// become left.
constexpr CGMouseButton cgMouseButton(MouseButton b) {
  switch (b) {
    case MouseButton::right: return CGMouseButton::right;
    case MouseButton::middle: return CGMouseButton::center;
    default: return CGMouseButton::left;
  }
}

constexpr MouseButton mouseButton(CGMouseButton b) {
  switch (b) {
    case CGMouseButton::right: return MouseButton::right;
    case CGMouseButton::center: return MouseButton::middle;
    default: return MouseButton::left;
  }
}

}  // namespace Trelvani
