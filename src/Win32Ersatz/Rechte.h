#pragma once
// Processes and their tokens (kernel32, advapi32), as far as integrity
// levels and UI access go. Every process runs at medium integrity without
// UI access unless the test driver says otherwise
// (Steuerung::setzeProzessrechte); a process the driver marks closed
// refuses OpenProcess with ERROR_ACCESS_DENIED.
#include "Win32Ersatz/Typen.h"

typedef void* PSID;
typedef BYTE* PUCHAR;

#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define TOKEN_QUERY 0x0008
#define SE_GROUP_INTEGRITY 0x00000020L
#define SECURITY_MANDATORY_MEDIUM_RID 0x00002000L
#define SECURITY_MANDATORY_HIGH_RID 0x00003000L

typedef enum _TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenIntegrityLevel = 25,
  TokenUIAccess = 26,
} TOKEN_INFORMATION_CLASS;

typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES;

typedef struct _TOKEN_MANDATORY_LABEL {
  SID_AND_ATTRIBUTES Label;
} TOKEN_MANDATORY_LABEL, *PTOKEN_MANDATORY_LABEL;

// The pseudo handle (-1) of the calling process.
HANDLE GetCurrentProcess(void);
// ERROR_INVALID_PARAMETER for process 0 or one that does not run.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// TokenIntegrityLevel (a TOKEN_MANDATORY_LABEL followed by its SID) and
// TokenUIAccess (a DWORD). A buffer too small fails with
// ERROR_INSUFFICIENT_BUFFER and the bytes needed in *returnLength.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS klasse, LPVOID info, DWORD length,
                         PDWORD returnLength);
PUCHAR GetSidSubAuthorityCount(PSID sid);
PDWORD GetSidSubAuthority(PSID sid, DWORD index);
