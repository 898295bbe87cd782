#pragma once
// The shell's known folders, as far as the client asks for them: the current
// user's Downloads folder.
#include "Win32Ersatz/Bedienelemente.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Typen.h"

typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
// The stand-in's own identifier for the Downloads folder; compared by value.
extern const KNOWNFOLDERID FOLDERID_Downloads;

#define KF_FLAG_DEFAULT 0x00000000

// The folder's path without a trailing separator, in memory the caller frees
// with CoTaskMemFree; the folder need not exist. The Downloads folder is the
// one the test driver set, else "Downloads" in the profile folder
// (USERPROFILE, else HOME). A null `path`, another folder id or a token:
// E_INVALIDARG. An injected failure comes back as 0x8007xxxx with *path null.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
// Frees what SHGetKnownFolderPath handed out; null is allowed.
void CoTaskMemFree(LPVOID memory);
