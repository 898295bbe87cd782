#pragma once
// kernel32 subset: last error, environment, computer name, clocks, SRW locks.
#include "Win32Ersatz/Typen.h"

// C linkage: the small C modules call these too.
#ifdef __cplusplus
extern "C" {
#endif
DWORD GetLastError(void);
void SetLastError(DWORD code);
#ifdef __cplusplus
}
#endif

// Environment of the process (the real one; names compared exactly). The
// profile folder "USERPROFILE" falls back to HOME, where the simulated user lives.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetCurrentProcessId(void);
DWORD GetCurrentThreadId(void);

typedef enum _COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
  ComputerNameMax
} COMPUTER_NAME_FORMAT;

// Two-call protocol: with a too-small buffer it fails with ERROR_MORE_DATA and
// sets *size to the length needed including the terminator; on success *size
// is the length without it. The NetBIOS forms are upper-case, at most 15 characters.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, LPDWORD size);

// Interrupt time in 100 ns units since boot, without time spent asleep.
BOOL QueryUnbiasedInterruptTime(PULONGLONG time);
void QueryUnbiasedInterruptTimePrecise(PULONGLONG time);
// Milliseconds since boot, sleep included.
ULONGLONG GetTickCount64(void);
DWORD GetTickCount(void);
void Sleep(DWORD milliseconds);
BOOL SwitchToThread(void);

typedef struct _RTL_SRWLOCK {
  PVOID Ptr;
} SRWLOCK, *PSRWLOCK;
#define SRWLOCK_INIT {0}
void InitializeSRWLock(PSRWLOCK lock);
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);
BOOL TryAcquireSRWLockExclusive(PSRWLOCK lock);

// Text conversion; only CP_UTF8 is known. Invalid input becomes U+FFFD unless
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS is given, which fails with
// ERROR_NO_UNICODE_TRANSLATION. A length of -1 means NUL-terminated (the
// terminator is converted and counted).
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
#define ERROR_NO_UNICODE_TRANSLATION 1113L
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetLength, LPCSTR defaultChar, BOOL* usedDefaultChar);

// Thread naming: the stand-in hands the name to the kernel, which keeps at
// most 15 bytes; a longer name fails with E_INVALIDARG (callers cut it).
#define S_OK ((HRESULT)0)
#define E_INVALIDARG ((HRESULT)0x80070057L)
HANDLE GetCurrentThread(void);
HRESULT SetThreadDescription(HANDLE thread, PCWSTR description);

// The running executable's path (module null); other modules are unknown.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
