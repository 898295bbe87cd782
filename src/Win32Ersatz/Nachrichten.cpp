/*
 * Passes messages and calls between the threads of this process. A thread's queue has two lists:
 * posted messages, which it takes out itself, and calls that another thread waits for, which run
 * when the receiver enters PeekMessageW, GetMessageW or MsgWaitForMultipleObjects. A send looks up
 * the window's procedure and thread and runs the procedure there; a post only appends and wakes.
 * One table holds queues, classes and windows; its lock is released before a window procedure
 * runs, because procedures call back into these functions.
 */
#include "Win32Ersatz/Nachrichten.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Win32Ersatz/Bedienelemente.h"
#include "Win32Ersatz/Ereignis.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

// A call another thread waits for (sent message, hook).
struct Auftrag {
  // The receiver moves a call from wartet to laeuft to fertig; a sender whose time runs out moves
  // it from wartet to verworfen. Both ways out of wartet are taken under `sperre`, so a call is
  // either run or dropped, not both.
  enum class Stand { wartet, laeuft, fertig, verworfen };
  std::function<void()> tun;
  std::mutex sperre;
  std::condition_variable wach;
  Stand stand = Stand::wartet;
};

struct Schlange {
  std::mutex sperre;
  // Shared by both lists, so a waiter has to test both before it sleeps again.
  std::condition_variable wach;
  std::deque<MSG> nachrichten;
  std::deque<std::shared_ptr<Auftrag>> auftraege;
};

// Handed out as a copy, so procedure and thread stay usable without the table's lock even if the
// window is destroyed meanwhile.
struct Fensterding {
  WNDPROC prozedur;
  DWORD faden;
  std::wstring klasse;
  bool nurNachrichten;
};

struct Zustand {
  // Guards the four maps, but not what a queue contains: that has its own lock.
  std::mutex sperre;
  std::map<DWORD, std::shared_ptr<Schlange>> schlangen;
  std::map<std::wstring, WNDPROC> klassen;
  std::map<std::wstring, WNDPROC> eingebaut;
  std::map<HWND, Fensterding> fenster;
};

Zustand& zustand() {
  static Zustand* z = new Zustand;  // threads may still post while the process ends
  return *z;
}

// Null only when the thread has no queue yet and `anlegen` is false. A queue appears when its
// thread first asks for messages, or when something is posted to one of its windows.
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

// Runs the calls waiting for this thread; `sperre` holds s.sperre on entry
// and on return.
void arbeite(Schlange& s, std::unique_lock<std::mutex>& sperre) {
  while (!s.auftraege.empty()) {
    auto a = s.auftraege.front();
    s.auftraege.pop_front();
    {
      std::lock_guard<std::mutex> as(a->sperre);
      // The sender gave up and has returned, so what `tun` refers to may be gone.
      if (a->stand != Auftrag::Stand::wartet) continue;
      a->stand = Auftrag::Stand::laeuft;
    }
    // The call may itself post to this thread or wait for messages, which needs s.sperre again.
    // Calls that arrive meanwhile are picked up by the next round of the loop.
    sperre.unlock();
    a->tun();
    {
      std::lock_guard<std::mutex> as(a->sperre);
      a->stand = Auftrag::Stand::fertig;
    }
    a->wach.notify_all();
    sperre.lock();
  }
}

std::optional<Fensterding> fensterding(HWND w) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  const auto it = z.fenster.find(w);
  if (it == z.fenster.end()) return std::nullopt;
  return it->second;
}

// The lambda refers to this frame. With INFINITE, rufeAufFaden returns only once the call has
// finished or if it was never queued; in the latter case, a thread without a queue, the result
// stays 0.
LRESULT sendeLokal(HWND w, const Fensterding& f, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT ergebnis = 0;
  Win32Ersatz::rufeAufFaden(f.faden, [&] { ergebnis = f.prozedur(w, m, wp, lp); }, INFINITE);
  return ergebnis;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
  if (auto fehler = Win32Ersatz::injizierterFehler("CreateThread")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return nullptr;
  }
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The handle is a manual-reset event set when the thread ends; a closed
  // handle leaves the thread running. Not joined, as a Windows thread is
  // not: it holds the start routine and its parameter, which the caller
  // keeps alive as on Windows, and the event's handle by value; a handle
  // closed meanwhile is refused by SetEvent (handles are never reused).
  HANDLE ende = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ende) return nullptr;
  // Brings the new thread's id back, so that `threadId` is filled before this function returns.
  std::promise<DWORD> nummer;
  auto gelesen = nummer.get_future();
  try {
    std::thread([start, parameter, ende, nummer = std::move(nummer)]() mutable {
      nummer.set_value(GetCurrentThreadId());
      start(parameter);
      SetEvent(ende);
    }).detach();
  } catch (const std::system_error&) {
    CloseHandle(ende);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Waits only until the thread has reported its id, which it does before entering `start`.
  const DWORD id = gelesen.get();
  if (threadId) *threadId = id;
  return ende;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  // Its address serves as a unique handle that is not null; the content is unused.
  static char modul;
  if (name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return &modul;
}

ATOM RegisterClassExW(const WNDCLASSEXW* klasse) {
  if (auto fehler = Win32Ersatz::injizierterFehler("RegisterClassExW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return 0;
  }
  if (!klasse || !klasse->lpszClassName || !klasse->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  // emplace leaves an existing entry alone, so the first registration of a name stands.
  if (!z.klassen.emplace(klasse->lpszClassName, klasse->lpfnWndProc).second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Counted after the insertion: the first class gets 0xC001, the second 0xC002.
  return static_cast<ATOM>(0xC000 + z.klassen.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  if (auto fehler = Win32Ersatz::injizierterFehler("CreateWindowExW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return nullptr;
  }
  auto& z = zustand();
  std::unique_lock<std::mutex> sperre(z.sperre);
  WNDPROC prozedur = nullptr;
  if (className) {
    // Registered classes come first, so a program can replace a built-in class by registering its
    // name.
    if (const auto it = z.klassen.find(className); it != z.klassen.end()) {
      prozedur = it->second;
    } else if (const auto e = z.eingebaut.find(className); e != z.eingebaut.end()) {
      prozedur = e->second;
    } else {
      // Runs with z.sperre held, so it must not call anything here that takes that lock again.
      prozedur = Win32Ersatz::eingebauteKlasse(className);
    }
  }
  if (!prozedur) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // A unique address that is never dereferenced.
  auto* fenster = reinterpret_cast<HWND>(new char);
  // The calling thread becomes the window's thread: sent calls run on it and posted messages go to
  // its queue.
  z.fenster[fenster] = Fensterding{prozedur, GetCurrentThreadId(), className, parent == HWND_MESSAGE};
  sperre.unlock();
  Win32Ersatz::fensterAngelegt(fenster, exStyle, className, windowName, style, x, y, width, height, parent, menu);
  return fenster;
}

BOOL DestroyWindow(HWND window) {
  const auto f = fensterding(window);
  if (!f) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The window is still in the table here, so its procedure can go on using the handle while it
  // handles WM_DESTROY.
  f->prozedur(window, WM_DESTROY, 0, 0);
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    // Only the call that removes the entry goes on, so fensterWeg and the delete happen once per
    // window.
    if (z.fenster.erase(window) == 0) return TRUE;  // destroyed by its own WM_DESTROY
  }
  Win32Ersatz::fensterWeg(window);
  // Comes last: once freed, the address may be given to a new window, so the old entry must be
  // gone by then.
  delete reinterpret_cast<char*>(window);
  return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_QUERYENDSESSION:
      // Agrees to the end of the session; 0 would object to it.
      return TRUE;
    default:
      return 0;
  }
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
  // Makes the queue even if nothing is waiting; from then on PostThreadMessageW can reach this
  // thread.
  auto s = schlange(GetCurrentThreadId(), true);
  std::unique_lock<std::mutex> sperre(s->sperre);
  // Waiting calls run before a posted message is looked at, and also when FALSE is returned.
  arbeite(*s, sperre);
  if (s->nachrichten.empty()) return FALSE;
  if (msg) *msg = s->nachrichten.front();
  if (remove & PM_REMOVE) s->nachrichten.pop_front();
  return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  auto s = schlange(GetCurrentThreadId(), true);
  std::unique_lock<std::mutex> sperre(s->sperre);
  for (;;) {
    arbeite(*s, sperre);
    if (!s->nachrichten.empty()) break;
    // A waiting call wakes the thread too, but does not end GetMessageW: it is run and the wait
    // resumes. The test is made under the lock, so a post just before the wait is not missed.
    s->wach.wait(sperre, [&] { return !s->nachrichten.empty() || !s->auftraege.empty(); });
  }
  // WM_QUIT is taken out and copied to the caller like any other message; only the return value
  // differs.
  const MSG m = s->nachrichten.front();
  s->nachrichten.pop_front();
  if (msg) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  // Messages from PostThreadMessageW have no window; the loop that fetched them has to handle them
  // itself.
  if (!msg || !msg->hwnd) return 0;
  const auto f = fensterding(msg->hwnd);
  if (!f) return 0;
  return f->prozedur(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD ms, DWORD) {
  if (count != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  auto s = schlange(GetCurrentThreadId(), true);
  std::unique_lock<std::mutex> sperre(s->sperre);
  // Fixed once before the loop, so calls run in between do not extend the wait: with 500 ms, a
  // call finished after 200 leaves 300. For INFINITE the value is not used.
  const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  const auto etwas = [&] { return !s->nachrichten.empty() || !s->auftraege.empty(); };
  for (;;) {
    arbeite(*s, sperre);
    // The message stays in the queue for the caller to fetch. With no handles to wait for, the
    // index that reports a message is 0.
    if (!s->nachrichten.empty()) return WAIT_OBJECT_0;
    if (ms == INFINITE) {
      s->wach.wait(sperre, etwas);
    } else if (!s->wach.wait_until(sperre, ende, etwas)) {
      return WAIT_TIMEOUT;
    }
  }
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // Does not make a queue, so posting fails until the target thread has one.
  auto s = schlange(threadId, false);
  if (!s) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  stelle(*s, nullptr, message, wParam, lParam);
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    Win32Ersatz::sendeAnAlle(message, wParam, lParam);
    return 0;
  }
  if (const auto f = fensterding(window)) return sendeLokal(window, *f, message, wParam, lParam);
  PostMessageW(window, message, wParam, lParam);  // another process's window: recorded
  return 0;
}

namespace Win32Ersatz {

// False means that the window is not in this process's table, and nothing was posted.
bool posteLokal(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto f = fensterding(window);
  if (!f) return false;
  // Makes the queue if needed, since a window can exist before its thread first asks for messages.
  stelle(*schlange(f->faden, true), window, message, wParam, lParam);
  return true;
}

bool rufeAufFaden(DWORD faden, const std::function<void()>& aufgabe, DWORD fristMs) {
  // Queuing to the own thread would wait forever, as nobody else empties that queue.
  if (faden == GetCurrentThreadId()) {
    aufgabe();
    return true;
  }
  auto s = schlange(faden, false);
  if (!s) return false;
  auto a = std::make_shared<Auftrag>();
  a->tun = aufgabe;  // runs while this thread waits, so references stay valid
  {
    std::lock_guard<std::mutex> sperre(s->sperre);
    s->auftraege.push_back(a);
  }
  s->wach.notify_all();
  std::unique_lock<std::mutex> as(a->sperre);
  const auto gestartet = [&] { return a->stand != Auftrag::Stand::wartet; };
  // `fristMs` limits only the wait for the start. With 100, a call that starts after 60 and runs
  // for 5000 still returns true, after about 5060 ms.
  if (fristMs == INFINITE) {
    a->wach.wait(as, gestartet);
  } else if (!a->wach.wait_for(as, std::chrono::milliseconds(fristMs), gestartet)) {
    // Set under a->sperre, so arbeite either finds the call dropped or has already started it;
    // false therefore means that it does not run.
    a->stand = Auftrag::Stand::verworfen;
    return false;
  }
  // Once started, the call uses the sender's references, so the sender must stay until it is done.
  a->wach.wait(as, [&] { return a->stand == Auftrag::Stand::fertig; });
  return true;
}

void registriereEingebauteKlasse(const std::wstring& name, WNDPROC prozedur) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  // A later registration replaces an earlier one, unlike in RegisterClassExW.
  z.eingebaut[name] = prozedur;
}

DWORD fadenVon(HWND window) {
  const auto f = fensterding(window);
  return f ? f->faden : 0;
}

namespace {
int sendeAnWahl(const std::function<bool(const Fensterding&)>& wahl, UINT m, WPARAM w, LPARAM l) {
  // Collected first and sent to without the lock, so the procedures may create and destroy
  // windows. Windows created during the round are not reached. `wahl` itself runs under the lock.
  std::vector<std::pair<HWND, Fensterding>> ziele;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    for (const auto& [h, f] : z.fenster) {
      if (wahl(f)) ziele.emplace_back(h, f);
    }
  }
  int erreicht = 0;
  for (const auto& [h, f] : ziele) {
    if (!fensterding(h)) continue;  // destroyed meanwhile
    sendeLokal(h, f, m, w, l);
    ++erreicht;
  }
  return erreicht;
}
}  // namespace

int sendeAnAlle(UINT message, WPARAM wParam, LPARAM lParam) {
  return sendeAnWahl([](const Fensterding& f) { return !f.nurNachrichten; }, message, wParam, lParam);
}

int sendeAnKlasse(const std::wstring& klasse, UINT message, WPARAM wParam, LPARAM lParam) {
  return sendeAnWahl([&](const Fensterding& f) { return f.klasse == klasse; }, message, wParam, lParam);
}

}  // namespace Win32Ersatz

namespace Win32Ersatz::Steuerung {

namespace {
// Each byte becomes one character, so ASCII names come through unchanged.
std::wstring breit(const std::string& s) { return std::wstring(s.begin(), s.end()); }
}  // namespace

int sendeAnKlasse(const std::string& klasse, unsigned nachricht, std::uintptr_t wparam, std::intptr_t lparam) {
  return Win32Ersatz::sendeAnKlasse(breit(klasse), nachricht, wparam, lparam);
}

int sendeRundruf(unsigned nachricht, std::uintptr_t wparam, std::intptr_t lparam) {
  return Win32Ersatz::sendeAnAlle(nachricht, wparam, lparam);
}

int posteAnKlasse(const std::string& klasse, unsigned nachricht, std::uintptr_t wparam, std::intptr_t lparam) {
  std::vector<HWND> ziele;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    for (const auto& [h, f] : z.fenster) {
      if (f.klasse == breit(klasse)) ziele.push_back(h);
    }
  }
  // posteLokal takes z.sperre itself, so the posting has to follow the block above. The count
  // returned is that of the windows found there.
  for (HWND h : ziele) posteLokal(h, nachricht, wparam, lparam);
  return static_cast<int>(ziele.size());
}

}  // namespace Win32Ersatz::Steuerung
