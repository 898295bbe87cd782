#pragma once
// Top-level windows of the simulated machine, as far as a second start
// needs them: find a window of a class, read its property, let its process
// take the foreground and post it a message. The windows live in a list in
// the machine folder (a test registers them through Steuerung.h); a window
// whose process has ended is gone. Posted messages, foreground permissions
// and message boxes are recorded there for the test driver.
#include "Win32Ersatz/Typen.h"

typedef struct HWND__* HWND;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;

#define WM_APP 0x8000
#define ERROR_INVALID_WINDOW_HANDLE 1400L

#define MB_OK 0x00000000L
#define MB_ICONINFORMATION 0x00000040L
#define MB_SETFOREGROUND 0x00010000L
#define IDOK 1

// Only top-level windows (parent null); a null class or title matches any.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
HANDLE GetPropW(HWND window, LPCWSTR name);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL AllowSetForegroundWindow(DWORD processId);
// A window of this process (Nachrichten.h) gets it in its thread's queue;
// one of another process has it recorded. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Records the box and returns IDOK at once, as if the user had closed it.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
