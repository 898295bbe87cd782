#pragma once
// Small helpers the client process's source files share: the log's number
// and flag texts, seconds as queue durations, and a socket close that wakes
// the thread blocked on it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniWindowsNetz::Prozesshilfen {

using TrelvaniLeitung::Protokoll::bit;
using TrelvaniLeitung::Protokoll::zahl;

inline std::string zweiStellen(double wert) {
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, "%.2f", wert);
  return puffer;
}

inline std::chrono::nanoseconds sekunden(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

// Closes a socket so that a thread blocked on it wakes up.
inline void schliesseWach(TrelvaniDraht::Plattform::Handle h) {
  TrelvaniDraht::Plattform::beendeBeideRichtungen(h);
  TrelvaniDraht::Plattform::schliesse(h);
}

}  // namespace TrelvaniWindowsNetz::Prozesshilfen
