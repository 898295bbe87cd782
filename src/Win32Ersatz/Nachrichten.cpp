#include "Win32Ersatz/Nachrichten.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Win32Ersatz/Bedienelemente.h"
#include "Win32Ersatz/Ereignis.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"

namespace {

struct Schlange {
  std::mutex sperre;
  std::condition_variable wach;
  std::deque<MSG> nachrichten;
};

struct Fensterding {
  WNDPROC prozedur;
  DWORD faden;
};

struct Zustand {
  std::mutex sperre;
  std::map<DWORD, std::shared_ptr<Schlange>> schlangen;
  std::map<std::wstring, WNDPROC> klassen;
  std::map<HWND, Fensterding> fenster;
};

Zustand& zustand() {
  static Zustand* z = new Zustand;  // threads may still post while the process ends
  return *z;
}

std::shared_ptr<Schlange> schlange(DWORD faden, bool anlegen) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  auto it = z.schlangen.find(faden);
  if (it != z.schlangen.end()) return it->second;
  if (!anlegen) return nullptr;
  return z.schlangen[faden] = std::make_shared<Schlange>();
}

void stelle(Schlange& s, HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  {
    std::lock_guard<std::mutex> sperre(s.sperre);
    s.nachrichten.push_back(MSG{fenster, nachricht, w, l, GetTickCount(), {0, 0}});
  }
  s.wach.notify_all();
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR name) {
  static char modul;
  if (name) {
    SetLastError(126);  // ERROR_MOD_NOT_FOUND
    return nullptr;
  }
  return &modul;
}

ATOM RegisterClassExW(const WNDCLASSEXW* klasse) {
  if (!klasse || !klasse->lpszClassName || !klasse->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  if (!z.klassen.emplace(klasse->lpszClassName, klasse->lpfnWndProc).second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return static_cast<ATOM>(0xC000 + z.klassen.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  if (auto fehler = Win32Ersatz::injizierterFehler("CreateWindowExW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return nullptr;
  }
  HWND fenster = nullptr;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    const auto it = className ? z.klassen.find(className) : z.klassen.end();
    const WNDPROC prozedur = it != z.klassen.end() ? it->second : Win32Ersatz::eingebauteKlasse(className);
    if (prozedur == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A unique address that is never dereferenced.
    fenster = reinterpret_cast<HWND>(new char);
    z.fenster[fenster] = Fensterding{prozedur, GetCurrentThreadId()};
  }
  Win32Ersatz::fensterAngelegt(fenster, exStyle, className, windowName, style, x, y, width, height, parent, menu);
  return fenster;
}

BOOL DestroyWindow(HWND window) {
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    if (z.fenster.erase(window) == 0) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  Win32Ersatz::fensterWeg(window);
  delete reinterpret_cast<char*>(window);
  return TRUE;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
  auto s = schlange(GetCurrentThreadId(), true);
  std::lock_guard<std::mutex> sperre(s->sperre);
  if (s->nachrichten.empty()) return FALSE;
  if (msg) *msg = s->nachrichten.front();
  if (remove & PM_REMOVE) s->nachrichten.pop_front();
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  WNDPROC prozedur = nullptr;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    const auto it = z.fenster.find(msg->hwnd);
    if (it == z.fenster.end()) return 0;
    prozedur = it->second.prozedur;
  }
  return prozedur(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD ms, DWORD) {
  if (count != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  auto s = schlange(GetCurrentThreadId(), true);
  std::unique_lock<std::mutex> sperre(s->sperre);
  const auto bereit = [&] { return !s->nachrichten.empty(); };
  if (ms == INFINITE) {
    s->wach.wait(sperre, bereit);
  } else if (!s->wach.wait_for(sperre, std::chrono::milliseconds(ms), bereit)) {
    return WAIT_TIMEOUT;
  }
  return WAIT_OBJECT_0;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = schlange(threadId, false);
  if (!s) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  stelle(*s, nullptr, message, wParam, lParam);
  return TRUE;
}

namespace Win32Ersatz {

bool posteLokal(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD faden = 0;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    const auto it = z.fenster.find(window);
    if (it == z.fenster.end()) return false;
    faden = it->second.faden;
  }
  stelle(*schlange(faden, true), window, message, wParam, lParam);
  return true;
}

WNDPROC prozedurVon(HWND window) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  const auto it = z.fenster.find(window);
  return it == z.fenster.end() ? nullptr : it->second.prozedur;
}

}  // namespace Win32Ersatz
