#pragma once
// Monitors of the simulated machine and their DPI (user32, shcore). The
// machine starts with one 1920 x 1080 monitor at 96 DPI; the test driver
// sets others (Steuerung::setzeBildschirme).
#include "Win32Ersatz/Nachrichten.h"
#include <vector>

#include "Win32Ersatz/Typen.h"

typedef struct HMONITOR__* HMONITOR;
typedef void* HDC;
typedef void* DPI_AWARENESS_CONTEXT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2 } MONITOR_DPI_TYPE;
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

#define MONITORINFOF_PRIMARY 0x00000001
#define USER_DEFAULT_SCREEN_DPI 96
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<LONG_PTR>(-4)))
#define SM_SWAPBUTTON 23
#define E_FAIL (static_cast<HRESULT>(0x80004005L))

// TRUE the first time; FALSE with ERROR_ACCESS_DENIED once the awareness is set.
BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
// No device context or clip rectangle modelled: every monitor, in the
// machine's order, until the callback answers FALSE.
BOOL EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data);
// FALSE for an unknown handle or a record whose cbSize is not 40.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);
UINT GetDpiForSystem(void);
// SM_SWAPBUTTON only (else 0).
int GetSystemMetrics(int index);

namespace Win32Ersatz {
struct Monitor {
  RECT flaeche;
  UINT dpi;
  bool primaer;
};
// The machine's monitors now.
std::vector<Monitor> monitore();
bool tastenGetauscht();
}  // namespace Win32Ersatz
