#pragma once

namespace TrelvaniWindowsRegeln {

// Why the host cannot control this computer now.
enum class Abschirmgrund {
  sitzungGesperrt,    // the session is locked
  sichererDesktop,    // the secure desktop shows a security prompt
  bildschirmschoner,  // the screen saver runs
  fremderDesktop,     // another desktop is shown
  nichtLesbar,        // the input desktop cannot be identified
  erhoehtesFenster,   // a window with administrator rights is in front
};

}  // namespace TrelvaniWindowsRegeln
