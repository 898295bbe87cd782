#pragma once
// Unnamed event objects and waitable timers, and waiting on them. A
// manual-reset event stays signalled until reset; an auto-reset event lets
// one waiter through and resets itself. Named events are not modelled.
#include "Win32Ersatz/Datei.h"
#include "Win32Ersatz/Mutex.h"
#include "Win32Ersatz/Typen.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Null with ERROR_NOT_SUPPORTED for a name.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
// FALSE with ERROR_INVALID_HANDLE for a handle that is no event.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Events and waitable timers: WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT
// after `ms` (INFINITE: no limit), WAIT_FAILED with ERROR_INVALID_HANDLE
// otherwise.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// Any one of `handles` (waitAll FALSE): WAIT_OBJECT_0 + the index of the
// first that is signalled, WAIT_TIMEOUT after `ms`. Modelled: at most one
// event among them, the rest waitable timers; otherwise, and for waitAll,
// WAIT_FAILED with ERROR_NOT_SUPPORTED (ERROR_INVALID_HANDLE for a handle
// that is neither).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// Waitable timers, unnamed, without a period or a completion routine. A
// synchronization timer lets one waiter through and resets itself; with
// CREATE_WAITABLE_TIMER_MANUAL_RESET it stays signalled until set again.
// A wait on a high-resolution timer
// (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) keeps its moment as closely as
// Linux can: the waiting thread's timer slack is 1 ns while it waits, not
// the 50 us a thread has by default. Null with ERROR_NOT_SUPPORTED for a
// name, ERROR_INVALID_PARAMETER for other flags, and for the
// high-resolution flag under TRELVANI_ERSATZ_GROBER_ZEITGEBER=1 (a system
// that has no such timer, as Windows before 10 version 1803).
#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x00000001u
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002u
#define TIMER_QUERY_STATE 0x0001
#define TIMER_MODIFY_STATE 0x0002
#define TIMER_ALL_ACCESS (0x000F0000L | SYNCHRONIZE | TIMER_QUERY_STATE | TIMER_MODIFY_STATE)
typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID argument, DWORD timerLowValue, DWORD timerHighValue);
HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);
// `due` negative: that many 100-ns units from now; not signalled until
// then. Modelled: relative times, no period, no routine, no resume
// (FALSE with ERROR_NOT_SUPPORTED otherwise).
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE routine, LPVOID argument,
                      BOOL resume);
BOOL CancelWaitableTimer(HANDLE timer);
