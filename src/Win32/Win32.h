#pragma once
// The one way into the Windows interfaces. Modules include this header, never
// <windows.h> or a stand-in header directly.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
#include <wincrypt.h>
#include <aclapi.h>
#include <iphlpapi.h>
#include <wtsapi32.h>
#include <shellscalingapi.h>
#include <winhttp.h>
#include <shellapi.h>
#include <shlobj.h>

#ifdef __cplusplus
#include "Win32Nachtrag.h"
#endif
#elif defined(__cplusplus)
#include "Win32Ersatz/Win32Ersatz.h"
#else
// C sources (the small C modules) see the stand-in's C-callable part.
#include "Win32Ersatz/Win32ErsatzC.h"
#endif
