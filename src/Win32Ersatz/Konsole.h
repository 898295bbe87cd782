#pragma once
// Console control events over POSIX signals. As on Windows, each event runs
// the registered handlers (the latest first) on a thread of its own; the
// first that returns TRUE handles it. Signals: SIGINT is ctrl-c, SIGQUIT
// ctrl-break, SIGHUP (the terminal went away) close, SIGTERM shutdown.
// Unhandled events, and close, logoff and shutdown once their handler has
// returned, end the process as the signal's default action does.
// Signals are caught from the first registration on; an event that finds no
// handler has the signal's default effect.
#include "Win32Ersatz/Typen.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD ctrlType);

// add TRUE appends the handler; FALSE removes its latest registration
// (ERROR_INVALID_PARAMETER when it is not registered). A null handler is not
// modelled and fails with ERROR_INVALID_PARAMETER.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
