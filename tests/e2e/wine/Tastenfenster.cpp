// A small window for the Wine stage: it takes the keyboard focus and
// appends every character it receives (UTF-8) to the file named on its
// command line, which it creates empty at start. Windows only.
#include <Win32.h>

#include <cstdio>
#include <string>

namespace {

std::FILE* ausgabe = nullptr;
void schreibe(unsigned c) {
  char b[4];
  int n = 0;
  if (c < 0x80) {
    b[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    b[n++] = static_cast<char>(0xC0 | (c >> 6));
    b[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    b[n++] = static_cast<char>(0xE0 | (c >> 12));
    b[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  std::fwrite(b, 1, static_cast<std::size_t>(n), ausgabe);
  std::fflush(ausgabe);
}

LRESULT CALLBACK prozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (nachricht == WM_CHAR && w >= 0x20) schreibe(static_cast<unsigned>(w));
  if (nachricht == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(fenster, nachricht, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE modul, HINSTANCE, PWSTR zeile, int) {
  ausgabe = _wfopen(zeile, L"wb");
  if (!ausgabe) return 2;
  WNDCLASSEXW klasse{};
  klasse.cbSize = sizeof(klasse);
  klasse.lpfnWndProc = prozedur;
  klasse.hInstance = modul;
  klasse.lpszClassName = L"TrelvaniTastenfenster";
  RegisterClassExW(&klasse);
  HWND fenster = CreateWindowExW(0, klasse.lpszClassName, L"Trelvani Tastenfenster", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 700, 500, 400, 200, nullptr, nullptr, modul, nullptr);
  if (!fenster) return 3;
  ShowWindow(fenster, SW_SHOW);
  SetForegroundWindow(fenster);
  SetFocus(fenster);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fclose(ausgabe);
  return 0;
}
