#include "TrelvaniFuehrung/Rollumrechner.h"

#include <cmath>

namespace TrelvaniFuehrung {

Rollumrechner::Ergebnis Rollumrechner::schritt(std::int16_t punkte) {
  double b = punkte * 120.0 / punkteJeRaste + restFein_;
  // A zero, tiny or non-finite detent size must not reach the integer
  // conversion: the amount is dropped or held to the 32-bit range.
  if (!std::isfinite(b)) b = 0;
  b = std::fmax(-2147483648.0, std::fmin(2147483647.0, b));
  const auto fein = static_cast<std::int32_t>(std::trunc(b));
  restFein_ = b - fein;
  const std::int64_t f = static_cast<std::int64_t>(fein) + restRasten_;
  const std::int64_t rasten = f / 120;
  restRasten_ = static_cast<std::int32_t>(f - rasten * 120);
  return {fein, static_cast<std::int32_t>(rasten)};
}

}  // namespace TrelvaniFuehrung
