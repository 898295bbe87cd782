/*
 * Hands a window to the session notification calls; each registration needs one matching
 * unregistration before the window is destroyed.
 */
#include "CTRWinSitzung/CTRWinSitzung.h"

#include <Win32.h>

int tr_sitzung_anmelden(void* fenster) {
  return WTSRegisterSessionNotification((HWND)fenster, NOTIFY_FOR_THIS_SESSION) ? 1 : 0;
}

int tr_sitzung_abmelden(void* fenster) { return WTSUnRegisterSessionNotification((HWND)fenster) ? 1 : 0; }
