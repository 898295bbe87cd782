#pragma once
// Linux stand-in for the subset of the Windows interfaces the client calls.
// Names and signatures follow the Windows ones; behaviour is what the client
// relies on: return values, error codes and which thread sees what.
#include "Win32Ersatz/Typen.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Datei.h"
#include "Win32Ersatz/Crypt32.h"
#include "Win32Ersatz/Desktop.h"
#include "Win32Ersatz/Winsock.h"
#include "Win32Ersatz/Sockets.h"
#include "Win32Ersatz/Iphlpapi.h"
#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Mutex.h"
#include "Win32Ersatz/Konsole.h"
#include "Win32Ersatz/Fenster.h"
#include "Win32Ersatz/Zeit.h"
#include "Win32Ersatz/Prozess.h"
#include "Win32Ersatz/Ereignis.h"
#include "Win32Ersatz/Nachrichten.h"
#include "Win32Ersatz/Bedienelemente.h"
#include "Win32Ersatz/Zwischenablage.h"
#include "Win32Ersatz/Registry.h"
