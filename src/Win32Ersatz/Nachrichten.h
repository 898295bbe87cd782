#pragma once
// Window classes, windows, threads and message queues of this process. A
// thread's queue is made by its first PeekMessageW, GetMessageW or
// MsgWaitForMultipleObjects; messages posted to a window go to the queue of
// the thread that created it, and DispatchMessageW calls the window
// procedure on the calling thread. SendMessageW to a window of another
// thread runs its procedure on that thread, inside its next message wait or
// peek, while the sender waits; low-level hooks reach their thread the same
// way (Win32Ersatz::rufeAufFaden).
#include <functional>
#include <string>

#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Mutex.h"
#include "Win32Ersatz/Typen.h"

typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef void* HMENU;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xffff)))
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ENDSESSION 0x0016
#define WM_SETTINGCHANGE 0x001A
#define WM_DISPLAYCHANGE 0x007E
#define WM_DPICHANGED 0x02E0
#define ENDSESSION_CLOSEAPP 0x00000001
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define QS_ALLINPUT 0x04FF
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_INVALID_THREAD_ID 1444L

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// The returned handle is waitable: WaitForSingleObject answers WAIT_OBJECT_0
// once the thread has ended. Stack size and flags are ignored (the thread
// starts at once).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);

// This program's module for a null name; null with ERROR_MOD_NOT_FOUND (126)
// for any other.
HMODULE GetModuleHandleW(LPCWSTR name);
// 0 with ERROR_CLASS_ALREADY_EXISTS for a class name this process has.
ATOM RegisterClassExW(const WNDCLASSEXW* klasse);
// Classes registered by this process and built-in ones; null with
// ERROR_CANNOT_FIND_WND_CLASS for another name. Parent HWND_MESSAGE makes a
// message-only window (no broadcasts reach it); parent null a top-level one.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY to the window's procedure (on the calling thread) and
// forgets the window.
BOOL DestroyWindow(HWND window);
// WM_CLOSE destroys the window; WM_QUERYENDSESSION answers TRUE; else 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Filters are not modelled: any message of the calling thread's queue.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Waits for a message; FALSE for WM_QUIT.
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// No handles: waits until the calling thread's queue holds a message and
// gives WAIT_OBJECT_0 + 0; WAIT_TIMEOUT after `ms`. Sent messages and hook
// calls for the thread are handled inside the wait.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
// FALSE with ERROR_INVALID_THREAD_ID for a thread without a queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// A window of this process: its procedure's result (run on its thread). A
// window of another process: recorded like a post, 0. HWND_BROADCAST: every
// top-level window of this process.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace Win32Ersatz {
// Posts to a window of this process; false when it is none of them.
bool posteLokal(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs `aufgabe` on thread `faden` inside its message wait or peek and waits
// for it, at most `fristMs` (INFINITE: no limit) before it started; true when
// it ran. On the calling thread itself it runs at once. False for a thread
// without a queue or when the time ran out first.
bool rufeAufFaden(DWORD faden, const std::function<void()>& aufgabe, DWORD fristMs);
// A class every process has (for example a control class), known to
// CreateWindowExW without RegisterClassExW.
void registriereEingebauteKlasse(const std::wstring& name, WNDPROC prozedur);
// The thread that created a window of this process, 0 for none.
DWORD fadenVon(HWND window);
// Sends to every top-level window of this process (not to message-only
// ones), one after the other; the number reached.
int sendeAnAlle(UINT message, WPARAM wParam, LPARAM lParam);
// Sends to the windows of this process with that class; the number reached.
int sendeAnKlasse(const std::wstring& klasse, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace Win32Ersatz
