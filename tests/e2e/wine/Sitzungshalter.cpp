// Keeps a Wine session's desktop up between the Wine stage's checks. Wine
// starts its desktop process with a process's first window and ends it a
// moment after the last process that used the desktop has gone; a check
// whose client opens its first window while that desktop is going down can
// wait for it past the client's own start bound. On a real PC the shell's
// desktop is always there, so the checks run with one here too.
//
// It holds a message-only window, shows nothing and takes no input; it ends
// when the stage ends the prefix's processes. Windows only.
#include <Win32.h>

int WINAPI wWinMain(HINSTANCE modul, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW klasse{};
  klasse.cbSize = sizeof klasse;
  klasse.lpfnWndProc = DefWindowProcW;
  klasse.hInstance = modul;
  klasse.lpszClassName = L"TrelvaniSitzungshalter";
  if (!RegisterClassExW(&klasse)) return 3;
  if (!CreateWindowExW(0, klasse.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, modul, nullptr)) return 4;
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
