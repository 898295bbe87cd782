#pragma once
// Clock text of the set-up window: "HH:mm" in German, "h:mm AM" in English.
#include <chrono>
#include <cstdint>
#include <string>

namespace TrelvaniWindowsRegeln::Ortszeit {

// At the fixed offset `versatzSekunden` from UTC; an offset beyond 18 hours
// either way formats in UTC.
std::string uhrzeit(std::chrono::system_clock::time_point zeitpunkt, std::int64_t versatzSekunden, bool deutsch);

}  // namespace TrelvaniWindowsRegeln::Ortszeit
