/*
 * Splits an instant into calendar day and time of day and prints both; the two public functions
 * differ only in the fraction.
 */
#include "Trelvani/Text/IsoDate.h"

#include <cstdio>

namespace Trelvani::IsoDate {
namespace {

std::string format(std::chrono::system_clock::time_point time, bool withMillis) {
  namespace c = std::chrono;
  // Each step rounds down, so the remainders are not negative even before 1970: one millisecond
  // before the epoch gives second -1 and a rest of 999, printed as 1969-12-31T23:59:59.999Z.
  const auto ms = c::floor<c::milliseconds>(time);
  const auto secs = c::floor<c::seconds>(ms);
  const auto day = c::floor<c::days>(secs);
  const c::year_month_day date{day};
  const c::hh_mm_ss clock{secs - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string out = text;
  if (withMillis) {
    std::snprintf(text, sizeof text, ".%03d", static_cast<int>((ms - secs).count()));
    out += text;
  }
  return out + "Z";
}

}  // namespace

std::string seconds(std::chrono::system_clock::time_point time) { return format(time, false); }
std::string milliseconds(std::chrono::system_clock::time_point time) { return format(time, true); }

}  // namespace Trelvani::IsoDate
