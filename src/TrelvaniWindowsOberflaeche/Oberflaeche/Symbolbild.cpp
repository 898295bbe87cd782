#include "TrelvaniWindowsOberflaeche/Oberflaeche/Symbolbild.h"

#include <algorithm>

namespace TrelvaniWindowsOberflaeche::Symbolbild {

std::vector<std::uint32_t> pixel(int n, bool verbunden) {
  if (n < 1) return {};
  const auto N = static_cast<std::size_t>(n);
  if (n < 8) return std::vector<std::uint32_t>(N * N, gruen);
  std::vector<std::uint32_t> bild(N * N, 0);
  const auto at = [&](int x, int y) -> std::uint32_t& {
    return bild[static_cast<std::size_t>(y) * N + static_cast<std::size_t>(x)];
  };
  const int r = n < 12 ? 1 : n / 6;
  const auto abstand = [&](int v) { return v < r ? r - v : (v >= n - r ? v - (n - r - 1) : 0); };
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int dx = abstand(x), dy = abstand(y);
      if (!(dx > 0 && dy > 0 && dx * dx + dy * dy > r * r)) at(x, y) = gruen;
    }
  }
  const int w = 5 * n < 48 ? 2 : 5 * n / 16;
  const int h = std::max(6 * n, 47) / 16;
  const int g = std::max(n, 15) / 8;
  const int t = std::max(n, 31) / 16;
  const int l = (n - g - 2 * w) / 2;
  const int o = (n - h) / 2;
  const auto schirm = [&](int c, bool hohl) {
    for (int y = o; y < o + h; ++y) {
      for (int x = c; x < c + w; ++x) {
        if (x < 0 || y < 0 || x >= n || y >= n) continue;
        const bool innen = x >= c + t && x <= c + w - t - 1 && y >= o + t && y <= o + h - t - 1;
        if (!(hohl && innen)) at(x, y) = schwarz;
      }
    }
  };
  schirm(l, false);
  schirm(l + w + g, !verbunden);
  return bild;
}

}  // namespace TrelvaniWindowsOberflaeche::Symbolbild
