/*
 * Answers the Win32 monitor, DPI and swapped-mouse-button calls from one in-memory record. The
 * record is built on first use, from the machine folder's state if that names monitors and
 * otherwise from defaults. The API functions and the Steuerung setters reach it through anzeige()
 * and hold its mutex while they touch it. Handles are mere list positions, so after
 * setzeBildschirme an old handle means whatever monitor now has that position.
 */
#include "Win32Ersatz/Bildschirme.h"

#include <atomic>
#include <mutex>
#include <sstream>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

// monitore and dpiFehlt are parallel lists: entry i of both describes the same monitor, so they
// must be replaced together and under the lock.
struct Anzeige {
  std::mutex sperre;
  std::vector<Win32Ersatz::Monitor> monitore{{{0, 0, 1920, 1080}, USER_DEFAULT_SCREEN_DPI, true}};
  std::vector<bool> dpiFehlt{false};
  UINT systemDpi = USER_DEFAULT_SCREEN_DPI;
  bool bewusst = false;
  bool getauscht = false;
};

// The machine folder may name the monitors every process starts with.
Anzeige* ausMaschine() {
  auto* a = new Anzeige;
  const auto text = Win32Ersatz::liesZustand("bildschirme");
  if (!text || text->empty()) return a;
  // Six whitespace-separated numbers make one monitor, and reading stops at the first incomplete
  // or non-numeric group. "1920 0 1280 1024 96 0" becomes left 1920, top 0, right 3200, bottom
  // 1024.
  std::istringstream zeilen(*text);
  int x, y, b, h, primaer;
  UINT dpi;
  std::vector<Win32Ersatz::Monitor> liste;
  while (zeilen >> x >> y >> b >> h >> dpi >> primaer) liste.push_back({{x, y, x + b, y + h}, dpi, primaer != 0});
  // If nothing could be parsed, the defaults stay.
  if (!liste.empty()) {
    a->monitore = liste;
    a->dpiFehlt.assign(liste.size(), false);
  }
  return a;
}

Anzeige& anzeige() {
  static Anzeige* a = ausMaschine();
  return *a;
}

// Monitor handles are their position + 1.
HMONITOR griff(std::size_t i) { return reinterpret_cast<HMONITOR>(i + 1); }
// A null handle wraps to the largest size_t, so the callers' bounds checks refuse it like any
// unknown handle.
std::size_t stelle(HMONITOR m) { return reinterpret_cast<std::size_t>(m) - 1; }

}  // namespace

BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  if (auto fehler = Win32Ersatz::injizierterFehler("SetProcessDpiAwarenessContext")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  if (value != DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (a.bewusst) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  a.bewusst = true;
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC callback, LPARAM data) {
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::size_t anzahl = 0;
  {
    auto& a = anzeige();
    std::lock_guard<std::mutex> sperre(a.sperre);
    anzahl = a.monitore.size();
  }
  for (std::size_t i = 0; i < anzahl; ++i) {
    // The rectangle is copied under the lock and the callback runs without it: a callback that
    // calls GetMonitorInfoW takes the same non-recursive mutex and would deadlock.
    RECT r{};
    {
      auto& a = anzeige();
      std::lock_guard<std::mutex> sperre(a.sperre);
      // The list may have shrunk since it was counted, because the lock is released between
      // monitors.
      if (i >= a.monitore.size()) break;
      r = a.monitore[i].flaeche;
    }
    if (!callback(griff(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (auto fehler = Win32Ersatz::injizierterFehler("GetMonitorInfoW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  const auto i = stelle(monitor);
  // cbSize must be set by the caller beforehand: 4 + 16 + 16 + 4 = 40.
  if (!info || info->cbSize != sizeof(MONITORINFO) || i >= a.monitore.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& m = a.monitore[i];
  info->rcMonitor = m.flaeche;
  info->rcWork = m.flaeche;
  info->dwFlags = m.primaer ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE, UINT* dpiX, UINT* dpiY) {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  const auto i = stelle(monitor);
  if (!dpiX || !dpiY || i >= a.monitore.size()) return E_INVALIDARG;
  // Bad arguments are reported first; a known monitor marked in dpiFehlt then fails and leaves
  // both outputs untouched.
  if (i < a.dpiFehlt.size() && a.dpiFehlt[i]) return E_FAIL;
  *dpiX = *dpiY = a.monitore[i].dpi;
  return S_OK;
}

UINT GetDpiForSystem(void) {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  return a.systemDpi;
}

int GetSystemMetrics(int index) {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  return index == SM_SWAPBUTTON && a.getauscht ? 1 : 0;
}

namespace Win32Ersatz {

std::vector<Monitor> monitore() {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  return a.monitore;
}

bool tastenGetauscht() {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  return a.getauscht;
}

namespace Steuerung {

// Replaces the monitors and the system DPI; awareness and button state stay. An empty list leaves
// no monitors, so enumeration succeeds without calling back.
void setzeBildschirme(const std::vector<Bildschirm>& liste, unsigned systemDpi) {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  a.monitore.clear();
  a.dpiFehlt.clear();
  for (const auto& b : liste) {
    a.monitore.push_back({{b.x, b.y, b.x + b.breite, b.y + b.hoehe}, b.dpi, b.primaer});
    a.dpiFehlt.push_back(b.dpiFehlt);
  }
  a.systemDpi = systemDpi;
}

void tauscheMaustasten(bool getauscht) {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  a.getauscht = getauscht;
}

// Lets SetProcessDpiAwarenessContext succeed once more in the same process.
void vergissSkalierungsbewusstsein() {
  auto& a = anzeige();
  std::lock_guard<std::mutex> sperre(a.sperre);
  a.bewusst = false;
}

}  // namespace Steuerung
}  // namespace Win32Ersatz
