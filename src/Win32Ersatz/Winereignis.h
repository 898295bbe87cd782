#pragma once
// WinEvent hooks for the foreground window and desktop switches.
// Out-of-context hooks run on the thread that
// installed them, from its message loop (DispatchMessageW), as on Windows.
// The events come from the machine's state: a change of the input desktop
// (name or readability) raises EVENT_SYSTEM_DESKTOPSWITCH, a change of the
// foreground window set for the machine (Steuerung::setzeVordergrundfenster,
// from any process) EVENT_SYSTEM_FOREGROUND with OBJID_WINDOW; that window
// then is this process's GetForegroundWindow.
#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Typen.h"

typedef struct HWINEVENTHOOK__* HWINEVENTHOOK;
typedef void(CALLBACK* WINEVENTPROC)(HWINEVENTHOOK hook, DWORD event, HWND window, LONG idObject, LONG idChild,
                                     DWORD idEventThread, DWORD eventTime);

#define EVENT_SYSTEM_FOREGROUND 0x0003
#define EVENT_SYSTEM_DESKTOPSWITCH 0x0020
#define WINEVENT_OUTOFCONTEXT 0x0000
#define WINEVENT_SKIPOWNTHREAD 0x0001
#define WINEVENT_SKIPOWNPROCESS 0x0002
#define OBJID_WINDOW 0
#define CHILDID_SELF 0

// Out of context only (module null); null with ERROR_INVALID_PARAMETER
// otherwise or for an inverted range.
HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE module, WINEVENTPROC proc, DWORD processId,
                              DWORD threadId, DWORD flags);
BOOL UnhookWinEvent(HWINEVENTHOOK hook);
