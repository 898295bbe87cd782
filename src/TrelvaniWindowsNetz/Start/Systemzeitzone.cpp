/*
 * Converts the moment to a Windows file time, lets Windows turn it into local time by the current
 * zone's rules, and takes the difference of the two as the offset.
 */
#include "TrelvaniWindowsNetz/Start/Systemzeitzone.h"

#include <Win32.h>

#include <cmath>

namespace TrelvaniWindowsNetz::Systemzeitzone {
namespace {

constexpr std::int64_t sekunden1601bis1970 = 11644473600LL;

std::uint64_t alsZahl(const FILETIME& f) {
  return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

}  // namespace

std::int64_t versatz(std::chrono::system_clock::time_point fuer) {
  const double sekunden = std::chrono::duration<double>(fuer.time_since_epoch()).count();
  double einheiten = (sekunden + static_cast<double>(sekunden1601bis1970)) * 1e7;
  // Written as a negation so that NaN also becomes 0; moments before 1601 are clamped to 1601.
  if (!(einheiten > 0)) einheiten = 0;
  if (einheiten > 9.2e18) return 0;
  const auto wert = static_cast<std::uint64_t>(einheiten);
  FILETIME utcDatei{static_cast<DWORD>(wert & 0xFFFFFFFFULL), static_cast<DWORD>(wert >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME ortszeit{};
  FILETIME utcZurueck{};
  FILETIME ortDatei{};
  // UTC goes back through SYSTEMTIME as well, so both sides lose the same fraction below a
  // millisecond.
  if (!FileTimeToSystemTime(&utcDatei, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &ortszeit) ||
      !SystemTimeToFileTime(&utc, &utcZurueck) || !SystemTimeToFileTime(&ortszeit, &ortDatei)) {
    return 0;
  }
  // West of UTC the unsigned difference wraps; the signed cast restores it: five hours behind
  // gives -180000000000 units, so -18000 s.
  const double differenz =
      static_cast<double>(static_cast<std::int64_t>(alsZahl(ortDatei) - alsZahl(utcZurueck))) / 1e7;
  return static_cast<std::int64_t>(std::llround(differenz));
}

}  // namespace TrelvaniWindowsNetz::Systemzeitzone
