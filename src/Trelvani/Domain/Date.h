#pragma once
// A wall-clock instant in UTC with microsecond resolution. In JSON a date is
// a number: seconds since 2001-01-01 00:00:00 UTC, as a double. Dates within
// a few centuries of that reference read back to the same microsecond.
#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

namespace Trelvani {

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current time of the system's wall clock.
Date currentDate();

// Seconds between two dates (b − a), as a double.
double secondsBetween(Date a, Date b);
// The date `seconds` after `date`; a non-finite or out-of-range value adds nothing.
Date addingSeconds(Date date, double seconds);

namespace JSONDate {
inline constexpr long long kReferenceUnixSeconds = 978307200;  // 2001-01-01T00:00:00Z

nlohmann::json encode(Date date);
// A JSON number within about ±3000 years of the reference; anything else
// (not a number, out of range) gives none.
std::optional<Date> decode(const nlohmann::json& value);
// The same for a plain number of seconds since the reference date.
std::optional<Date> fromReferenceSeconds(double seconds);
double referenceSeconds(Date date);
}  // namespace JSONDate

}  // namespace Trelvani
