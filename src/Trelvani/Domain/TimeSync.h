#pragma once
// Wall-clock readings in the units the packets carry.
#include <cstdint>

namespace Trelvani::TimeSync {

// 13 September 2020: earlier wall-clock stamps are implausible.
inline constexpr std::uint64_t minPlausibleEpochMillis = 1600000000000ull;

std::uint64_t nowEpochMillis();
std::uint64_t nowEpochMicros();
// The wall-clock time of a reading of the monotonic nanosecond clock
// (Compat::clock_gettime_nsec_np); 0 for a time before 1970.
std::uint64_t epochMillis(std::uint64_t fromMachNanos);
// The same, with both clocks read by the caller.
std::uint64_t epochMillis(std::uint64_t fromMachNanos, std::uint64_t monotonicNowNanos, double wallNowMillis);

}  // namespace Trelvani::TimeSync
