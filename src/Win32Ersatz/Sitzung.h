#pragma once
// Session lock and unlock notifications (wtsapi32). A window registered for
// them gets WM_WTSSESSION_CHANGE in its thread's queue when the test driver
// locks or unlocks the session (Steuerung::sperreSitzung), whichever
// process the driver runs in.
//
// Plain C as well: the small C modules call these.
#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Typen.h"

#define NOTIFY_FOR_THIS_SESSION 0
#define NOTIFY_FOR_ALL_SESSIONS 1
#define WM_WTSSESSION_CHANGE 0x02B1
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8

#ifdef __cplusplus
extern "C" {
#endif

// FALSE with ERROR_INVALID_PARAMETER for a null window.
BOOL WTSRegisterSessionNotification(HWND window, DWORD flags);
// FALSE with ERROR_INVALID_PARAMETER for a window that is not registered.
BOOL WTSUnRegisterSessionNotification(HWND window);

#ifdef __cplusplus
}
#endif
