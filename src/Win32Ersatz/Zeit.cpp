/*
 * Converts between file times (100 ns units since 1601), calendar times and local time, with Unix
 * seconds as the middle step. alsUnix checks and reads a calendar time, fuelle writes one, and the
 * C library does the calendar arithmetic between them. Failures leave through ungueltig before the
 * caller's output is touched.
 */
#include "Win32Ersatz/Zeit.h"

#include <time.h>

#include <cstdint>

#include "Win32Ersatz/Kernel32.h"

namespace {

// 134774 days of 86400 seconds.
constexpr std::int64_t sekunden1601bis1970 = 11644473600LL;
constexpr std::uint64_t einheitenJeSekunde = 10000000ULL;

BOOL ungueltig() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
void fuelle(const tm& t, WORD ms, LPSYSTEMTIME ziel) {
  ziel->wYear = static_cast<WORD>(t.tm_year + 1900);
  ziel->wMonth = static_cast<WORD>(t.tm_mon + 1);
  ziel->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  ziel->wDay = static_cast<WORD>(t.tm_mday);
  ziel->wHour = static_cast<WORD>(t.tm_hour);
  ziel->wMinute = static_cast<WORD>(t.tm_min);
  ziel->wSecond = static_cast<WORD>(t.tm_sec);
  ziel->wMilliseconds = ms;
}

bool alsUnix(const SYSTEMTIME* st, time_t& unix) {
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > 31 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    return false;
  }
  tm t{};
  t.tm_year = st->wYear - 1900;
  t.tm_mon = st->wMonth - 1;
  t.tm_mday = st->wDay;
  t.tm_hour = st->wHour;
  t.tm_min = st->wMinute;
  t.tm_sec = st->wSecond;
  // timegm reads the fields as UTC and normalises t, which the next line relies on: 30 February
  // 2023 comes back as day 2.
  unix = timegm(&t);
  return t.tm_mday == st->wDay;  // timegm moved an impossible date such as 31 April
}

}  // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) return ungueltig();
  const std::uint64_t wert = (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (wert > 0x7FFFFFFFFFFFFFFFULL) return ungueltig();
  // Signed, because times before 1970 are negative: file time 0 gives -11644473600.
  const time_t unix = static_cast<time_t>(static_cast<std::int64_t>(wert / einheitenJeSekunde) - sekunden1601bis1970);
  tm t{};
  if (gmtime_r(&unix, &t) == nullptr) return ungueltig();
  // The rest below a millisecond is dropped: 1234567 units become 123 ms.
  fuelle(t, static_cast<WORD>((wert % einheitenJeSekunde) / 10000), systemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (systemTime == nullptr || fileTime == nullptr) return ungueltig();
  time_t unix = 0;
  if (!alsUnix(systemTime, unix)) return ungueltig();
  // The year is at least 1601, so the sum is not negative and the cast keeps its value.
  const std::uint64_t wert = static_cast<std::uint64_t>(static_cast<std::int64_t>(unix) + sekunden1601bis1970) *
                                 einheitenJeSekunde +
                             static_cast<std::uint64_t>(systemTime->wMilliseconds) * 10000ULL;
  fileTime->dwLowDateTime = static_cast<DWORD>(wert & 0xFFFFFFFFULL);
  fileTime->dwHighDateTime = static_cast<DWORD>(wert >> 32);
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime) {
  if (universalTime == nullptr || localTime == nullptr) return ungueltig();
  time_t unix = 0;
  if (!alsUnix(universalTime, unix)) return ungueltig();
  tm t{};
  if (timeZone != nullptr) {
    // Bias is in minutes and is what local time lacks to UTC: -60 moves the clock one hour
    // forward.
    const time_t verschoben = unix - static_cast<time_t>(timeZone->Bias) * 60;
    if (gmtime_r(&verschoben, &t) == nullptr) return ungueltig();
  } else {
    // localtime_r need not look at TZ itself, so a changed zone is picked up here.
    tzset();
    if (localtime_r(&unix, &t) == nullptr) return ungueltig();
  }
  fuelle(t, universalTime->wMilliseconds, localTime);
  return TRUE;
}
