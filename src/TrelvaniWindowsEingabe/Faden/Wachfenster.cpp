#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsEingabe::Wachfenster {

Gelegt lege(const wchar_t* klassenname, WNDPROC prozedur, HWND eltern) {
  HINSTANCE modul = GetModuleHandleW(nullptr);
  WNDCLASSEXW klasse{};
  klasse.cbSize = sizeof klasse;
  klasse.lpfnWndProc = prozedur;
  klasse.hInstance = modul;
  klasse.lpszClassName = klassenname;
  if (!RegisterClassExW(&klasse)) {
    const DWORD code = GetLastError();
    if (code != ERROR_CLASS_ALREADY_EXISTS) return {nullptr, Fehlschlag{"RegisterClassEx", code}};
  }
  HWND fenster = CreateWindowExW(0, klassenname, klassenname, 0, 0, 0, 0, 0, eltern, nullptr, modul, nullptr);
  if (!fenster) return {nullptr, Fehlschlag{"CreateWindowEx", GetLastError()}};
  return {fenster, std::nullopt};
}

void pumpeBisEnde() {
  MSG nachricht{};
  while (MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) {
    while (PeekMessageW(&nachricht, nullptr, 0, 0, PM_REMOVE)) {
      if (nachricht.message == WM_QUIT) return;
      TranslateMessage(&nachricht);
      DispatchMessageW(&nachricht);
    }
  }
}

}  // namespace TrelvaniWindowsEingabe::Wachfenster
