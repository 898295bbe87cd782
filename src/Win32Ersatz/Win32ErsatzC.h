#pragma once
// The stand-in's C-callable part, for the small C modules (included by
// Win32.h when compiled as C).
#include "Win32Ersatz/Typen.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Datei.h"
#include "Win32Ersatz/Crypt32.h"
#include "Win32Ersatz/Desktop.h"
#include "Win32Ersatz/Sitzung.h"
#include "Win32Ersatz/Winsock.h"
