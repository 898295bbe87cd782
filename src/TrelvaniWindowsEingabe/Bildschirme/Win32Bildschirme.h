#pragma once
// The monitors in physical pixels with their DPI.
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"

namespace TrelvaniWindowsEingabe::Win32Bildschirme {

// Declares the process per-monitor DPI aware (version 2); true when Windows accepted.
bool meldeSkalierungsbewusst();
// The monitors now, the primary one first; an empty list when none could be read.
TrelvaniWindowsRegeln::WindowsDesktop lies();

}  // namespace TrelvaniWindowsEingabe::Win32Bildschirme
