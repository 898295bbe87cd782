#pragma once
// The offset of local time from UTC at a given moment (daylight saving
// time included).
#include <chrono>
#include <cstdint>

namespace TrelvaniWindowsNetz::Systemzeitzone {

// Whole seconds; 0 when the system cannot convert the time.
std::int64_t versatz(std::chrono::system_clock::time_point fuer);

}  // namespace TrelvaniWindowsNetz::Systemzeitzone
