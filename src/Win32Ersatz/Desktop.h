#pragma once
// The desktop that receives input (user32). Its name is machine state,
// "Default" unless the test driver names another (Steuerung::setzeEingabedesktop).
//
// Plain C as well: the small C modules call these.
#include "Win32Ersatz/Typen.h"

typedef HANDLE HDESK;
typedef DWORD ACCESS_MASK;

#define DESKTOP_READOBJECTS 0x0001L
#define UOI_NAME 2

#ifdef __cplusplus
extern "C" {
#endif

HDESK OpenInputDesktop(DWORD flags, BOOL inherit, ACCESS_MASK desiredAccess);
BOOL CloseDesktop(HDESK desktop);
// UOI_NAME only: the name with its terminator. A buffer too small fails with
// ERROR_INSUFFICIENT_BUFFER and the bytes needed in *lengthNeeded; the buffer
// is not written then.
BOOL GetUserObjectInformationW(HANDLE object, int index, PVOID info, DWORD length, LPDWORD lengthNeeded);

#ifdef __cplusplus
}
#endif
