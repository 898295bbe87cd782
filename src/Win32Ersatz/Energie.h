#pragma once
// Power notices: WM_POWERBROADCAST to the windows registered with
// RegisterSuspendResumeNotification. The test driver (Steuerung.h) delivers
// them as the system does, and can let the tick count run ahead of the
// unbiased interrupt time as a sleep would.
#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Typen.h"

#define WM_CLOSE 0x0010
#define WM_POWERBROADCAST 0x0218
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMPOWERSTATUSCHANGE 0x000A
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define ISMEX_NOSEND 0x00000000
#define ISMEX_SEND 0x00000001

typedef PVOID HPOWERNOTIFY;

// Call on the window's thread. Null with ERROR_INVALID_PARAMETER for a null
// window or other flags.
HPOWERNOTIFY RegisterSuspendResumeNotification(HANDLE recipient, DWORD flags);
BOOL UnregisterSuspendResumeNotification(HPOWERNOTIFY handle);
// ISMEX_SEND while the calling thread handles a notice the system delivered;
// ISMEX_NOSEND for a posted message.
DWORD InSendMessageEx(LPVOID reserved);

namespace Win32Ersatz {
// Milliseconds the simulated machine has slept (added to the tick count).
unsigned long long geschlafenMs();
}  // namespace Win32Ersatz
