#pragma once
// The one way into the Windows interfaces. Modules include this header, never
// <windows.h> or a stand-in header directly.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include "Win32Nachtrag.h"
#else
#include "Win32Ersatz/Win32Ersatz.h"
#endif
