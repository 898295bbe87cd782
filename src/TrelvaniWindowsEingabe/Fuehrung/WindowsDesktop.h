#pragma once
// The monitors as Windows reports them: pixel rectangles with their DPI.
#include <cstdint>
#include <vector>

namespace TrelvaniWindowsEingabe {

struct WindowsDesktop {
  struct Monitor {
    std::int32_t x = 0, y = 0, breite = 0, hoehe = 0;
    std::uint32_t dpi = 96;
    bool operator==(const Monitor&) const = default;
  };
  std::vector<Monitor> bildschirme;
  std::int32_t rundung = 0;  // the back end's rounding mode for points
  bool operator==(const WindowsDesktop&) const = default;
};

}  // namespace TrelvaniWindowsEingabe
