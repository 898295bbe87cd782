#pragma once
// Data protection (crypt32) and the local heap it hands results out from.
//
// Sealed for the signed-in user: AES-256-GCM under a per-user key of 32
// random bytes, kept in the file "datenschutz.schluessel" of the user's
// machine folder (owner-only; created on the first seal). The blob carries
// its description; the optional entropy is bound in as associated data. A
// blob sealed under another user's key, with other entropy, or damaged fails
// to unseal with ERROR_INVALID_DATA. Only CRYPTPROTECT_UI_FORBIDDEN is
// accepted as a flag; prompts are never shown.
//
// Plain C as well: the small C modules call these.
#include "Win32Ersatz/Typen.h"

typedef void* HLOCAL;

typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1

#ifdef __cplusplus
extern "C" {
#endif

// The output buffer (and a requested description) are LocalAlloc'ed; the
// caller releases them with LocalFree.
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR dataDescription, DATA_BLOB* optionalEntropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* promptStruct, DWORD flags, DATA_BLOB* dataOut);
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* dataDescription, DATA_BLOB* optionalEntropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* promptStruct, DWORD flags, DATA_BLOB* dataOut);

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
HLOCAL LocalAlloc(UINT flags, size_t bytes);
// Null on success.
HLOCAL LocalFree(HLOCAL memory);

#ifdef __cplusplus
}
#endif
