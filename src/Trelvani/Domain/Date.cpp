/*
 * Converts between microsecond instants and seconds held as doubles, for date arithmetic and for
 * JSON numbers. Doubles are checked for range and then rounded to whole microseconds.
 */
#include "Trelvani/Domain/Date.h"

#include <cmath>

namespace Trelvani {
namespace {
constexpr double kMaxSeconds = 1.0e11;  // about 3000 years
}

Date currentDate() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

double secondsBetween(Date a, Date b) { return static_cast<double>((b - a).count()) / 1e6; }

Date addingSeconds(Date date, double seconds) {
  // The bound keeps llround in range: 1e11 seconds are 1e17 microseconds, below the 64-bit limit
  // of about 9.2e18. NaN and infinity have no integer value at all.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return date;
  return date + std::chrono::microseconds(std::llround(seconds * 1e6));
}

double JSONDate::referenceSeconds(Date date) {
  // Subtracting in integers first leaves a smaller number for the double, which keeps microseconds
  // exact near the reference.
  const auto us = date.time_since_epoch().count() - kReferenceUnixSeconds * 1000000LL;
  return static_cast<double>(us) / 1e6;
}

std::optional<Date> JSONDate::fromReferenceSeconds(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return std::nullopt;
  const long long us = std::llround(seconds * 1e6) + kReferenceUnixSeconds * 1000000LL;
  return Date(std::chrono::microseconds(us));
}

nlohmann::json JSONDate::encode(Date date) { return referenceSeconds(date); }

std::optional<Date> JSONDate::decode(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return fromReferenceSeconds(value.get<double>());
}

}  // namespace Trelvani
