#pragma once
// Named mutexes, shared between the processes of one user through the
// machine folder. "Global\" names are one per machine, "Local\" names (and
// names without a prefix) one per session; the stand-in's session is 1
// unless $TRELVANI_ERSATZ_SITZUNG or the test driver names another.
// Ownership and waiting are not modelled: a handle only keeps the name alive.
//
// The objects live in an owner-only folder of the machine folder; when that
// folder (or the machine folder) belongs to another account or others may
// write into it, creating or opening fails with ERROR_ACCESS_DENIED, so
// another account can never plant a name that this user's processes find.
#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Typen.h"

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define SYNCHRONIZE 0x00100000L
#define MUTEX_ALL_ACCESS 0x001F0001L

// A new name: handle, last error 0. An existing one: a further handle to it,
// last error ERROR_ALREADY_EXISTS. Failure: null.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process holds the name.
HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
