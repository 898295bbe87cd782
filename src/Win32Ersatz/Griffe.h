#pragma once
// Kernel object handles of the stand-in. Every handle it hands out is
// registered here with the function that releases the object behind it;
// CloseHandle runs that function once.
#include <functional>

#include "Win32Ersatz/Typen.h"

// C linkage: the small C modules close their file handles with it.
extern "C" BOOL CloseHandle(HANDLE handle);

namespace Win32Ersatz {

// A fresh handle value (never null, never INVALID_HANDLE_VALUE, a multiple of
// four as on Windows) for an object released by `schliesse`.
HANDLE neuerGriff(std::function<void()> schliesse);

}  // namespace Win32Ersatz
