#pragma once
// The clipboard of the simulated machine, shared by the processes of the
// user through the machine folder. One process at a time has it open; what
// it puts there becomes visible, with a new sequence number, when it closes
// the clipboard. Format listeners of a process get WM_CLIPBOARDUPDATE in
// their window's queue once the sequence number has moved on. Global memory
// blocks are plain heap blocks of this process.
#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Typen.h"

typedef HANDLE HGLOBAL;
typedef size_t SIZE_T;

#define GMEM_MOVEABLE 0x0002
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15
#define CF_DIBV5 17
#define WM_CLIPBOARDUPDATE 0x031D
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#define ERROR_NOT_FOUND 1168L

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

// FALSE with ERROR_ACCESS_DENIED while another process (or this one) has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard(void);
BOOL EmptyClipboard(void);
// The clipboard takes the block on success.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block owned by the clipboard, valid until it is closed; null with
// ERROR_NOT_FOUND for a format it does not hold.
HANDLE GetClipboardData(UINT format);
UINT EnumClipboardFormats(UINT format);
// Names compare without case; numbers from 0xC000.
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount);
DWORD GetClipboardSequenceNumber(void);
BOOL AddClipboardFormatListener(HWND window);
BOOL RemoveClipboardFormatListener(HWND window);
