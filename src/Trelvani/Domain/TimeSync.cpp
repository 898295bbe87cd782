/*
 * Reads the system clock as whole milliseconds or microseconds since 1970, and converts a
 * monotonic reading to wall time by taking its age off the current wall time. Results before 1970
 * become 0 instead of wrapping.
 */
#include "Trelvani/Domain/TimeSync.h"

#include <chrono>

#include "Trelvani/Compat/NetShims.h"

namespace Trelvani::TimeSync {

namespace {
double wallMillis() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::uint64_t nowEpochMillis() {
  const double ms = wallMillis();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::uint64_t nowEpochMicros() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

std::uint64_t epochMillis(std::uint64_t fromMachNanos, std::uint64_t monotonicNowNanos, double wallNowMillis) {
  // With a reading of 2000000000 ns, a monotonic now of 5000000000 ns and a wall time of 1000000
  // ms, this gives 1000000 - 5000 + 2000 = 997000.
  const double result = wallNowMillis - static_cast<double>(monotonicNowNanos) / 1e6 +
                        static_cast<double>(fromMachNanos) / 1e6;
  // Also refuses NaN; the upper bound keeps the conversion defined.
  if (!(result > 0)) return 0;
  if (result >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(result);
}

std::uint64_t epochMillis(std::uint64_t fromMachNanos) {
  return epochMillis(fromMachNanos, Compat::clock_gettime_nsec_np(Compat::CLOCK_UPTIME_RAW), wallMillis());
}

}  // namespace Trelvani::TimeSync
