#pragma once
// Process-level kernel32 calls of the start-up: the restart registration
// and the user's locale name.
#include "Win32Ersatz/Typen.h"

#define RESTART_NO_CRASH 1
#define RESTART_NO_HANG 2
#define RESTART_NO_PATCH 4
#define RESTART_NO_REBOOT 8
#define RESTART_MAX_CMD_LINE 1024

// Remembered for the test driver; S_OK. A command line of 1024 or more
// characters is refused with E_INVALIDARG, as on Windows.
HRESULT RegisterApplicationRestart(PCWSTR commandLine, DWORD flags);

#define LOCALE_NAME_MAX_LENGTH 85
// The user's locale in the Windows form ("de-DE") from LC_ALL, LC_MESSAGES
// or LANG ("de_DE.UTF-8"); "en-US" for the C locale or none. Returns the
// length with the terminator, 0 when the buffer is too small.
int GetUserDefaultLocaleName(LPWSTR localeName, int size);
