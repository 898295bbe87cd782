#pragma once
// Unnamed event objects and waiting on them. A manual-reset event stays
// signalled until reset; an auto-reset event lets one waiter through and
// resets itself. Named events are not modelled.
#include "Win32Ersatz/Mutex.h"
#include "Win32Ersatz/Typen.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Null with ERROR_NOT_SUPPORTED for a name.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
// FALSE with ERROR_INVALID_HANDLE for a handle that is no event.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Events only: WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT after `ms`
// (INFINITE: no limit), WAIT_FAILED with ERROR_INVALID_HANDLE otherwise.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
