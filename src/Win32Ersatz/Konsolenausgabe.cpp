/*
 * Keeps one process-wide code page number, 65001 until set, without checking it.
 */
#include "Win32Ersatz/Konsolenausgabe.h"

#include <atomic>

namespace {
std::atomic<UINT> seite{65001};
}

BOOL SetConsoleOutputCP(UINT codePage) {
  seite = codePage;
  return TRUE;
}

UINT GetConsoleOutputCP(void) { return seite; }
