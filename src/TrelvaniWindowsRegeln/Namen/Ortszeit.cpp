/*
 * Cuts a point in time down to its hour and minute within the day at the given offset, then
 * formats them for the chosen language.
 */
#include "TrelvaniWindowsRegeln/Namen/Ortszeit.h"

#include <cstdio>

namespace TrelvaniWindowsRegeln::Ortszeit {

std::string uhrzeit(std::chrono::system_clock::time_point zeitpunkt, std::int64_t versatzSekunden, bool deutsch) {
  constexpr std::int64_t grenze = 18 * 3600;
  if (versatzSekunden > grenze || versatzSekunden < -grenze) versatzSekunden = 0;
  const std::int64_t sekunden =
      std::chrono::floor<std::chrono::seconds>(zeitpunkt.time_since_epoch()).count() + versatzSekunden;
  std::int64_t imTag = sekunden % 86400;
  // The remainder of a negative count is negative: one second before the epoch gives -1, which
  // becomes 86399 and so 23:59.
  if (imTag < 0) imTag += 86400;
  const int stunde = static_cast<int>(imTag / 3600);
  const int minute = static_cast<int>((imTag % 3600) / 60);
  char puffer[16];
  if (deutsch) {
    std::snprintf(puffer, sizeof puffer, "%02d:%02d", stunde, minute);
  } else {
    // The 12-hour clock has no 0, so hours 0 and 12 both show as 12; hour 13 shows as 1.
    const int zwoelf = stunde % 12 == 0 ? 12 : stunde % 12;
    std::snprintf(puffer, sizeof puffer, "%d:%02d %s", zwoelf, minute, stunde < 12 ? "AM" : "PM");
  }
  return puffer;
}

}  // namespace TrelvaniWindowsRegeln::Ortszeit
