/*
 * Turns changes in shared state, which the Steuerung calls at the end write, into window messages
 * and WinEvent callbacks in this process. A watcher thread polls that state every 5 ms, compares
 * it with what was last seen and posts to the registered session windows and to the message window
 * of each matching hook. The hook's callback then runs when that window's message is dispatched.
 * The first registration starts the thread, and the removal that leaves no window and no hook
 * stops and joins it. The Lauscher's lock guards both registries and the last seen state.
 */
#include "Win32Ersatz/Sitzung.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Win32Ersatz/Bedienelemente.h"
#include "Win32Ersatz/Eingabe.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Nachrichten.h"
#include "Win32Ersatz/Steuerung.h"
#include "Win32Ersatz/Winereignis.h"

namespace {

constexpr const char* ereignisDatei = "sitzungsereignisse";   // one "7" or "8" per line
constexpr const char* vordergrundDatei = "vordergrundfenster";  // a window handle value
constexpr const char* unlesbarDatei = "eingabedesktop.unlesbar";
constexpr UINT wmWinEreignis = WM_USER + 0x5E;  // private message of the hook windows
constexpr const wchar_t* hakenKlasse = L"Win32Ersatz.WinEreignis";

struct Haken {
  DWORD von = 0, bis = 0;
  WINEVENTPROC prozedur = nullptr;
  HWND fenster = nullptr;  // created on the installing thread
  DWORD faden = 0;
};

// Session windows and WinEvent hooks of this process, and the thread that
// turns changes of the machine's state into their messages.
struct Lauscher {
  std::mutex sperre;
  std::set<HWND> sitzungsfenster;
  std::map<HWINEVENTHOOK, Haken> haken;
  std::thread faden;
  // Atomic because wache reads it without holding sperre.
  std::atomic<bool> halt{false};
  // Count of event lines already delivered, and so the index of the next one to post.
  std::size_t ereignisseGesehen = 0;
  std::string desktopGesehen;
  std::string vordergrundGesehen;
};

// Never deleted, so no destructor runs at process exit: destroying a std::thread that is still
// joinable calls std::terminate.
Lauscher& lauscher() {
  static auto* l = new Lauscher;
  return *l;
}

std::vector<std::string> ereignisse() {
  std::vector<std::string> liste;
  std::istringstream zeilen(Win32Ersatz::liesZustand(ereignisDatei).value_or(""));
  for (std::string z; std::getline(zeilen, z);) {
    if (!z.empty()) liste.push_back(z);
  }
  return liste;
}

// Joins name and flag so that a change of either counts as a desktop change. An absent flag reads
// as "0", so writing the first "0" changes nothing.
std::string desktopStand() {
  return Win32Ersatz::liesZustand("eingabedesktop").value_or("") + "|" +
         Win32Ersatz::liesZustand(unlesbarDatei).value_or("0");
}

std::string vordergrundStand() { return Win32Ersatz::liesZustand(vordergrundDatei).value_or(""); }

// The machine's foreground window becomes this process's GetForegroundWindow.
void uebernimmVordergrund(const std::string& stand) {
  // With no foreground window recorded, this process keeps the one it has.
  if (stand.empty()) return;
  const auto wert = std::strtoull(stand.c_str(), nullptr, 10);
  Win32Ersatz::Steuerung::setzeVordergrund(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(wert)));
}

// Under the Lauscher's lock.
void stelleZu(Lauscher& l, DWORD ereignis, HWND fenster) {
  // Both ends of a hook's range are included: one set with EVENT_SYSTEM_FOREGROUND as minimum and
  // maximum gets that event and no desktop switch.
  for (const auto& [griff, h] : l.haken) {
    if (h.von <= ereignis && ereignis <= h.bis) {
      Win32Ersatz::posteLokal(h.fenster, wmWinEreignis, ereignis, reinterpret_cast<LPARAM>(fenster));
    }
  }
}

void pruefe(Lauscher& l) {
  const auto liste = ereignisse();
  const auto desktop = desktopStand();
  const auto vorn = vordergrundStand();
  std::lock_guard<std::mutex> sperre(l.sperre);
  // The list grows at its end, so the count serves as a cursor: with 2 seen and 3 lines present,
  // only index 2 is posted, once to each session window.
  for (std::size_t i = l.ereignisseGesehen; i < liste.size(); ++i) {
    const auto code = static_cast<WPARAM>(std::strtoul(liste[i].c_str(), nullptr, 10));
    for (HWND f : l.sitzungsfenster) Win32Ersatz::posteLokal(f, WM_WTSSESSION_CHANGE, code, 1);
  }
  l.ereignisseGesehen = liste.size();
  if (desktop != l.desktopGesehen) {
    l.desktopGesehen = desktop;
    stelleZu(l, EVENT_SYSTEM_DESKTOPSWITCH, nullptr);
  }
  if (vorn != l.vordergrundGesehen) {
    l.vordergrundGesehen = vorn;
    // Must come before stelleZu, whose event carries the window that GetForegroundWindow returns.
    uebernimmVordergrund(vorn);
    stelleZu(l, EVENT_SYSTEM_FOREGROUND, GetForegroundWindow());
  }
}

void wache() {
  auto& l = lauscher();
  while (!l.halt.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pruefe(l);
  }
}

// Under the Lauscher's lock: the first user starts the thread from the state as it is now.
void brauche(Lauscher& l) {
  if (l.faden.joinable()) return;
  // Takes the present state as the baseline, so a new user gets no messages for older changes:
  // with 3 lines already there, the fourth is the first one posted.
  l.ereignisseGesehen = ereignisse().size();
  l.desktopGesehen = desktopStand();
  l.vordergrundGesehen = vordergrundStand();
  uebernimmVordergrund(l.vordergrundGesehen);
  l.halt = false;
  l.faden = std::thread(wache);
}

// Under the Lauscher's lock: the thread to join when nobody is left.
std::thread entbehrlich(Lauscher& l) {
  // An empty thread tells the caller that there is nothing to join.
  if (!l.sitzungsfenster.empty() || !l.haken.empty()) return {};
  l.halt = true;
  // Moving the thread out leaves l.faden not joinable, which lets a later brauche start a new one.
  // The caller must release the lock before joining, because pruefe takes it and the join would
  // otherwise never return.
  return std::move(l.faden);
}

// Runs on the thread that dispatches the hook window's messages. It copies the callback under the
// lock and calls it after release, so the callback may itself set or remove hooks. A message still
// queued for a removed hook finds no entry and is dropped.
LRESULT CALLBACK hakenProzedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM lp) {
  if (nachricht != wmWinEreignis) return DefWindowProcW(fenster, nachricht, w, lp);
  WINEVENTPROC prozedur = nullptr;
  HWINEVENTHOOK griff = nullptr;
  {
    auto& l = lauscher();
    std::lock_guard<std::mutex> sperre(l.sperre);
    for (const auto& [g, h] : l.haken) {
      if (h.fenster == fenster) {
        prozedur = h.prozedur;
        griff = g;
      }
    }
  }
  if (prozedur) {
    prozedur(griff, static_cast<DWORD>(w), reinterpret_cast<HWND>(lp), OBJID_WINDOW, CHILDID_SELF, 0,
             static_cast<DWORD>(GetTickCount()));
  }
  return 0;
}

bool gescheitert(const char* aufruf) {
  if (const auto fehler = Win32Ersatz::injizierterFehler(aufruf)) {
    SetLastError(static_cast<DWORD>(*fehler));
    return true;
  }
  return false;
}

}  // namespace

BOOL WTSRegisterSessionNotification(HWND window, DWORD) {
  if (gescheitert("WTSRegisterSessionNotification")) return FALSE;
  if (!window) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& l = lauscher();
  std::lock_guard<std::mutex> sperre(l.sperre);
  // The lock is held from here through the insert, so the watcher cannot deliver a change between
  // the baseline and the registration.
  brauche(l);
  l.sitzungsfenster.insert(window);
  return TRUE;
}

BOOL WTSUnRegisterSessionNotification(HWND window) {
  auto& l = lauscher();
  std::thread ende;
  {
    std::lock_guard<std::mutex> sperre(l.sperre);
    if (l.sitzungsfenster.erase(window) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    ende = entbehrlich(l);
  }
  if (ende.joinable()) ende.join();
  return TRUE;
}

HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE module, WINEVENTPROC proc, DWORD, DWORD,
                              DWORD flags) {
  if (gescheitert("SetWinEventHook")) return nullptr;
  if (module || !proc || eventMin > eventMax || (flags & 0x4) != 0) {  // WINEVENT_INCONTEXT
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WNDCLASSEXW klasse{};
  klasse.cbSize = sizeof klasse;
  klasse.lpfnWndProc = hakenProzedur;
  klasse.lpszClassName = hakenKlasse;
  RegisterClassExW(&klasse);  // once per process; later calls find it there
  HWND fenster = CreateWindowExW(0, hakenKlasse, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!fenster) return nullptr;
  // Handles are 0x5000, 0x5004 and so on, counted up atomically, so calls on several threads get
  // different ones.
  static std::atomic<std::uintptr_t> naechster{0x5000};
  auto griff = reinterpret_cast<HWINEVENTHOOK>(naechster.fetch_add(4));
  auto& l = lauscher();
  std::lock_guard<std::mutex> sperre(l.sperre);
  brauche(l);
  l.haken[griff] = Haken{eventMin, eventMax, proc, fenster, GetCurrentThreadId()};
  return griff;
}

BOOL UnhookWinEvent(HWINEVENTHOOK hook) {
  auto& l = lauscher();
  std::thread ende;
  HWND fenster = nullptr;
  {
    std::lock_guard<std::mutex> sperre(l.sperre);
    const auto it = l.haken.find(hook);
    if (it == l.haken.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    fenster = it->second.fenster;
    l.haken.erase(it);
    ende = entbehrlich(l);
  }
  if (ende.joinable()) ende.join();
  // The entry is already gone from the map, so stelleZu can no longer post to this window.
  DestroyWindow(fenster);
  return TRUE;
}

namespace Win32Ersatz::Steuerung {

namespace {
// Appends by rewriting the whole list, so earlier lines keep their index for the watchers'
// cursors: "7\n" becomes "7\n8\n" after an unlock.
void meldeSitzung(const char* code) {
  schreibeZustand(ereignisDatei, liesZustand(ereignisDatei).value_or("") + code + "\n");
}
}  // namespace

// The notification and the desktop are separate writes, so a watcher may see them in different
// rounds.
void sperreSitzung(bool mitDesktop) {
  meldeSitzung("7");
  if (mitDesktop) setzeEingabedesktop("Winlogon");
}

void entsperreSitzung(bool mitDesktop) {
  meldeSitzung("8");
  if (mitDesktop) setzeEingabedesktop("Default");
}

// The flag is part of desktopStand, so changing it also raises EVENT_SYSTEM_DESKTOPSWITCH in
// watching processes.
void eingabedesktopUnlesbar(bool unlesbar) { schreibeZustand(unlesbarDatei, unlesbar ? "1" : "0"); }

void setzeVordergrundfenster(std::uintptr_t fenster) { schreibeZustand(vordergrundDatei, std::to_string(fenster)); }

}  // namespace Win32Ersatz::Steuerung
