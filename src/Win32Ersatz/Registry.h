#pragma once
// The registry of the simulated machine: two roots, the current user's
// (writable) and the local machine's (read-only for this program, as for a
// user without elevation). Keys and value names compare without regard to
// case. The content lives in the machine folder ("registrierung"), so every
// process of the user sees the same registry. String data is stored as the
// caller's WCHAR units (4 bytes each here, 2 on Windows); sizes are in bytes.
//
// A fresh machine already holds what Windows ships and the client reads:
// HKLM\SYSTEM\CurrentControlSet\Control\Keyboard Layouts\<KLID> with
// "Layout Text" for the US (00000409) and German (00000407) layouts, and an
// empty HKLM Run key.
#include "Win32Ersatz/Mutex.h"
#include "Win32Ersatz/Typen.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef BYTE* LPBYTE;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001UL)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002UL)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_ANY 0x0000ffff
#define RRF_NOEXPAND 0x10000000

#define ERROR_BADKEY 1010L
#define ERROR_KEY_DELETED 1018L
#define ERROR_UNSUPPORTED_TYPE 1630L

// An existing key: ERROR_FILE_NOT_FOUND when it is missing; asking the local
// machine's root for more than reading gives ERROR_ACCESS_DENIED.
LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens or creates the key with its missing parents; under the local
// machine's root ERROR_ACCESS_DENIED.
LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        const LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// Needs KEY_SET_VALUE on the handle.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Missing value: ERROR_FILE_NOT_FOUND. A buffer too small: ERROR_MORE_DATA
// with the size needed; no buffer: the size only.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Reads a value of `key`\`subKey` (subKey may be null). A type outside the
// RRF_RT_* flags: ERROR_UNSUPPORTED_TYPE. String values come back with a
// terminator, counted in the size.
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD size);
// Needs KEY_SET_VALUE; a missing value gives ERROR_FILE_NOT_FOUND.
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED with subkeys or under
// the local machine's root; ERROR_FILE_NOT_FOUND when missing).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
