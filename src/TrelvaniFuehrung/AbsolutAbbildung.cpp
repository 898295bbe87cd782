/*
 * Scales a point to device axis values and an axis pair back to a point, both by the ratio of
 * (achsenMax + 1) to the extent, so the two directions match.
 */
#include "TrelvaniFuehrung/AbsolutAbbildung.h"

#include <cmath>

namespace TrelvaniFuehrung {

namespace {
// NaN and anything at or below 0 become 0, so the conversion is always defined.
std::int32_t achse(double wert, double m) {
  const double r = std::round(wert);
  if (!(r > 0)) return 0;
  // The far border itself ends here: on a width of 1920, x = 1920 scales to 65536 and is held to
  // 65535.
  if (r > m) return static_cast<std::int32_t>(m);
  return static_cast<std::int32_t>(r);
}
}  // namespace

std::pair<std::int32_t, std::int32_t> AbsolutAbbildung::achsenwerte(Punkt p) const {
  const double m = achsenMax;
  const double x = umriss.breite > 0 ? (p.x - umriss.x) * (m + 1) / umriss.breite : 0;
  const double y = umriss.hoehe > 0 ? (p.y - umriss.y) * (m + 1) / umriss.hoehe : 0;
  return {achse(x, m), achse(y, m)};
}

Punkt AbsolutAbbildung::punkt(std::int32_t x, std::int32_t y) const {
  const double m = achsenMax;
  return {umriss.x + umriss.breite * x / (m + 1), umriss.y + umriss.hoehe * y / (m + 1)};
}

}  // namespace TrelvaniFuehrung
