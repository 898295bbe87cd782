#pragma once
// What every watch thread with a hidden window does the same way: register
// its window class (once per process) and make the window, then dispatch the
// thread's messages until WM_QUIT.
#include <Win32.h>
#include <Win32Fehler.h>

#include <optional>

namespace TrelvaniWindowsEingabe::Wachfenster {

// The failed set-up step ("RegisterClassEx", "CreateWindowEx", or the
// watch's own registration) and its Windows error.
using Fehlschlag = Win32Fehler::Fehlschlag<>;

// The window, or (null window) why there is none.
struct Gelegt {
  HWND fenster = nullptr;
  std::optional<Fehlschlag> fehler;
};

// The window of the class, named after it. `eltern` null makes it top-level
// (the system's broadcasts reach it); HWND_MESSAGE makes it message-only.
Gelegt lege(const wchar_t* klassenname, WNDPROC prozedur, HWND eltern);

// Translates and dispatches the calling thread's messages until WM_QUIT.
void pumpeBisEnde();

}  // namespace TrelvaniWindowsEingabe::Wachfenster
