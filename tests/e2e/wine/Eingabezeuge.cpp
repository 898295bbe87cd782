// The witness of the Wine stage's input check: one borderless window over
// the whole virtual screen, in the foreground, that writes one line per
// pointer, button, wheel and key message it receives to the file named on
// its command line (created empty at start). The injecting client is
// another process, so what arrives here is what Windows delivered of its
// SendInput records. Windows only.
//
// It ends when a file of the same name with ".stop" appended appears. A
// timer looks for that file, and Windows delivers a timer message only when
// no sent, posted or input message is waiting, so every message that was
// queued before the file appeared is written before the closing "end" line.
//
// Lines (numbers in decimal; positions in screen pixels):
//   ready <x> <y> <width> <height>      the window is up, over that rectangle
//   focus in | focus out                keyboard focus gained or lost
//   move <x> <y>
//   down|up|dblclk left|right|middle|x1|x2 <x> <y>
//   wheel v|h <delta>
//   keydown|keyup|syskeydown|syskeyup scan=<n> ext=<0|1> vk=<n>
//   end                                 the stop file was seen; nothing follows
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <Win32.h>

namespace {

std::FILE* ausgabe = nullptr;
std::wstring haltdatei;
constexpr UINT_PTR haltpruefung = 1;

void zeile(const char* muster, ...) {
  std::va_list args;
  va_start(args, muster);
  std::vfprintf(ausgabe, muster, args);
  va_end(args);
  std::fputc('\n', ausgabe);
  std::fflush(ausgabe);
}

POINT bildschirmpunkt(HWND fenster, LPARAM l) {
  POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
  ClientToScreen(fenster, &p);
  return p;
}

void knopf(HWND fenster, const char* art, const char* name, LPARAM l) {
  const POINT p = bildschirmpunkt(fenster, l);
  zeile("%s %s %ld %ld", art, name, static_cast<long>(p.x), static_cast<long>(p.y));
}

const char* xname(WPARAM w) { return GET_XBUTTON_WPARAM(w) == XBUTTON2 ? "x2" : "x1"; }

void taste(const char* art, WPARAM w, LPARAM l) {
  const auto bits = static_cast<unsigned long>(l);
  zeile("%s scan=%lu ext=%lu vk=%lu", art, (bits >> 16) & 0xFFu, (bits >> 24) & 1u, static_cast<unsigned long>(w));
}

LRESULT CALLBACK prozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  switch (nachricht) {
    case WM_MOUSEMOVE: {
      const POINT p = bildschirmpunkt(fenster, l);
      zeile("move %ld %ld", static_cast<long>(p.x), static_cast<long>(p.y));
      return 0;
    }
    case WM_LBUTTONDOWN: knopf(fenster, "down", "left", l); return 0;
    case WM_LBUTTONUP: knopf(fenster, "up", "left", l); return 0;
    case WM_LBUTTONDBLCLK: knopf(fenster, "dblclk", "left", l); return 0;
    case WM_RBUTTONDOWN: knopf(fenster, "down", "right", l); return 0;
    case WM_RBUTTONUP: knopf(fenster, "up", "right", l); return 0;
    case WM_RBUTTONDBLCLK: knopf(fenster, "dblclk", "right", l); return 0;
    case WM_MBUTTONDOWN: knopf(fenster, "down", "middle", l); return 0;
    case WM_MBUTTONUP: knopf(fenster, "up", "middle", l); return 0;
    case WM_MBUTTONDBLCLK: knopf(fenster, "dblclk", "middle", l); return 0;
    case WM_XBUTTONDOWN: knopf(fenster, "down", xname(w), l); return TRUE;
    case WM_XBUTTONUP: knopf(fenster, "up", xname(w), l); return TRUE;
    case WM_XBUTTONDBLCLK: knopf(fenster, "dblclk", xname(w), l); return TRUE;
    case WM_MOUSEWHEEL: zeile("wheel v %d", static_cast<int>(GET_WHEEL_DELTA_WPARAM(w))); return 0;
    case WM_MOUSEHWHEEL: zeile("wheel h %d", static_cast<int>(GET_WHEEL_DELTA_WPARAM(w))); return 0;
    // Key messages are not passed on, so that Alt or F10 do not open a menu loop.
    case WM_KEYDOWN: taste("keydown", w, l); return 0;
    case WM_KEYUP: taste("keyup", w, l); return 0;
    case WM_SYSKEYDOWN: taste("syskeydown", w, l); return 0;
    case WM_SYSKEYUP: taste("syskeyup", w, l); return 0;
    case WM_SETFOCUS: zeile("focus in"); return 0;
    case WM_KILLFOCUS: zeile("focus out"); return 0;
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_TIMER:
      if (w != haltpruefung || GetFileAttributesW(haltdatei.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
      KillTimer(fenster, haltpruefung);
      zeile("end");
      DestroyWindow(fenster);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcW(fenster, nachricht, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE modul, HINSTANCE, PWSTR pfad, int) {
  ausgabe = _wfopen(pfad, L"wb");
  if (!ausgabe) return 2;
  haltdatei = std::wstring(pfad) + L".stop";
  WNDCLASSEXW klasse{};
  klasse.cbSize = sizeof(klasse);
  klasse.style = CS_DBLCLKS;
  klasse.lpfnWndProc = prozedur;
  klasse.hInstance = modul;
  klasse.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  klasse.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  klasse.lpszClassName = L"TrelvaniEingabezeuge";
  if (!RegisterClassExW(&klasse)) return 3;
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int breite = GetSystemMetrics(SM_CXVIRTUALSCREEN), hoehe = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  HWND fenster = CreateWindowExW(WS_EX_TOPMOST, klasse.lpszClassName, L"Trelvani Eingabezeuge", WS_POPUP | WS_VISIBLE,
                                 x, y, breite, hoehe, nullptr, nullptr, modul, nullptr);
  if (!fenster) return 4;
  ShowWindow(fenster, SW_SHOW);
  UpdateWindow(fenster);
  SetForegroundWindow(fenster);
  SetActiveWindow(fenster);
  SetFocus(fenster);
  if (!SetTimer(fenster, haltpruefung, 100, nullptr)) return 5;
  zeile("ready %d %d %d %d", x, y, breite, hoehe);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  std::fclose(ausgabe);
  return 0;
}
