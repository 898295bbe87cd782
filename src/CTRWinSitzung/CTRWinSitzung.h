#pragma once
/* Session lock and unlock notifications for a window: after a successful
 * registration the window receives WM_WTSSESSION_CHANGE for this session.
 * Both functions return 1 on success and 0 on failure (the thread's last
 * error tells why); `fenster` is the window handle (HWND). Any thread. */
#ifdef __cplusplus
extern "C" {
#endif

int tr_sitzung_anmelden(void* fenster);
int tr_sitzung_abmelden(void* fenster);

#ifdef __cplusplus
}
#endif
