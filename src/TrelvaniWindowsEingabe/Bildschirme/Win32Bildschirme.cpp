/*
 * Reads the monitor layout afresh on each call: EnumDisplayMonitors runs the callback for each
 * monitor before it returns, so the collector can live on the caller's stack.
 */
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirme.h"

#include <Win32.h>

#include <vector>

namespace TrelvaniWindowsEingabe::Win32Bildschirme {

namespace R = TrelvaniWindowsRegeln;

namespace {

struct Sammler {
  std::vector<R::WindowsBildschirm> bildschirme;
};

BOOL CALLBACK sammle(HMONITOR monitor, HDC, LPRECT, LPARAM daten) {
  auto* sammler = reinterpret_cast<Sammler*>(daten);
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  // TRUE skips just this monitor; FALSE would end the enumeration and lose the rest.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  UINT dpiX = USER_DEFAULT_SCREEN_DPI, dpiY = USER_DEFAULT_SCREEN_DPI;
  if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) dpiX = GetDpiForSystem();
  const RECT& r = info.rcMonitor;
  // Left of the primary monitor coordinates are negative: left -1920 and right 0 give width 1920.
  R::WindowsBildschirm b{{r.left, r.top, static_cast<std::int64_t>(r.right) - r.left,
                          static_cast<std::int64_t>(r.bottom) - r.top},
                         static_cast<std::int64_t>(dpiX)};
  if (info.dwFlags & MONITORINFOF_PRIMARY) {
    sammler->bildschirme.insert(sammler->bildschirme.begin(), b);
  } else {
    sammler->bildschirme.push_back(b);
  }
  return TRUE;
}

}  // namespace

// Call this before reading monitors, since Windows may otherwise report scaled coordinates; it
// fails once the process awareness is already set.
bool meldeSkalierungsbewusst() { return SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != 0; }

R::WindowsDesktop lies() {
  Sammler sammler;
  EnumDisplayMonitors(nullptr, nullptr, sammle, reinterpret_cast<LPARAM>(&sammler));
  return R::WindowsDesktop{std::move(sammler.bildschirme), R::Normrundung::alleLesarten};
}

}  // namespace TrelvaniWindowsEingabe::Win32Bildschirme
