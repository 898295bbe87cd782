#pragma once
// Window classes, windows and message queues of this process, as far as a
// thread with a hidden message-only window needs them. A thread's queue is
// made by its first PeekMessageW; messages posted to a window go to the
// queue of the thread that created it, and DispatchMessageW calls the
// window procedure on the calling thread.
#include "Win32Ersatz/Fenster.h"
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
} POINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define WM_QUIT 0x0012
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define QS_ALLINPUT 0x04FF
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_INVALID_THREAD_ID 1444L

// This program's module for a null name; null with ERROR_MOD_NOT_FOUND (126)
// for any other.
HMODULE GetModuleHandleW(LPCWSTR name);
// 0 with ERROR_CLASS_ALREADY_EXISTS for a class name this process has.
ATOM RegisterClassExW(const WNDCLASSEXW* klasse);
// Classes registered by this process only; null with
// ERROR_CANNOT_FIND_WND_CLASS for another name.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Filters are not modelled: any message of the calling thread's queue.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// No handles: waits until the calling thread's queue holds a message and
// gives WAIT_OBJECT_0 + 0; WAIT_TIMEOUT after `ms`.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
// FALSE with ERROR_INVALID_THREAD_ID for a thread without a queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

namespace Win32Ersatz {
// Posts to a window of this process; false when it is none of them.
bool posteLokal(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The window procedure of a window of this process, or null.
WNDPROC prozedurVon(HWND window);
}  // namespace Win32Ersatz
