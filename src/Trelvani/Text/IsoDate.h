#pragma once
// ISO 8601 texts of wall-clock instants, in UTC.
#include <chrono>
#include <string>

namespace Trelvani::IsoDate {

// 2026-12-17T19:24:41Z
std::string seconds(std::chrono::system_clock::time_point time);
// 2026-12-17T19:24:41.123Z
std::string milliseconds(std::chrono::system_clock::time_point time);

}  // namespace Trelvani::IsoDate
