#pragma once
// The console's output code page. Standard output is UTF-8 already; the
// stand-in only remembers the choice.
#include "Win32Ersatz/Typen.h"

BOOL SetConsoleOutputCP(UINT codePage);
UINT GetConsoleOutputCP(void);
