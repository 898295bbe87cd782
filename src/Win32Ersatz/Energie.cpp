/*
 * Keeps the windows registered for power notices and delivers a notice to them one after another.
 * After each post, energie waits until the receiving thread has asked InSendMessageEx about it. A
 * count per thread, guarded by one mutex, links the two sides: energie raises it before posting,
 * InSendMessageEx lowers it and wakes the waiter. The slept time stands apart in an atomic.
 */
#include "Win32Ersatz/Energie.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Nachrichten.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

struct Empfaenger {
  HWND fenster;
  DWORD faden;
};

struct Zustand {
  std::mutex sperre;
  std::condition_variable angenommen;
  std::map<HPOWERNOTIFY, Empfaenger> empfaenger;
  std::map<DWORD, int> zustellungen;  // system notices per thread, not yet taken
  std::uintptr_t naechste = 1;
};

Zustand& zustand() {
  static Zustand* z = new Zustand;
  return *z;
}

std::atomic<unsigned long long> geschlafen{0};

}  // namespace

HPOWERNOTIFY RegisterSuspendResumeNotification(HANDLE recipient, DWORD flags) {
  if (recipient == nullptr || flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  // The counter starts at 1, so the handles run 4, 8, 12: none is null, and a removed one does not
  // come back.
  auto* griff = reinterpret_cast<HPOWERNOTIFY>(z.naechste++ * 4);
  z.empfaenger[griff] = {static_cast<HWND>(recipient), GetCurrentThreadId()};
  return griff;
}

BOOL UnregisterSuspendResumeNotification(HPOWERNOTIFY handle) {
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  if (z.empfaenger.erase(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD InSendMessageEx(LPVOID) {
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  auto it = z.zustellungen.find(GetCurrentThreadId());
  if (it == z.zustellungen.end() || it->second == 0) return ISMEX_NOSEND;
  // Asking uses the notice up: with a count of 1, a second call in the same handler gets
  // ISMEX_NOSEND.
  --it->second;
  z.angenommen.notify_all();
  return ISMEX_SEND;
}

namespace Win32Ersatz {

unsigned long long geschlafenMs() { return geschlafen.load(); }

namespace Steuerung {

int energie(unsigned int code) {
  auto& z = zustand();
  std::vector<Empfaenger> ziele;
  {
    std::lock_guard<std::mutex> g(z.sperre);
    // Copied, because the receivers need this lock in InSendMessageEx while energie waits for
    // them.
    for (const auto& [griff, e] : z.empfaenger) ziele.push_back(e);
  }
  int zugestellt = 0;
  for (const auto& e : ziele) {
    {
      std::lock_guard<std::mutex> g(z.sperre);
      // Counted before the post: the thread may take the message and ask before posteLokal has
      // returned.
      ++z.zustellungen[e.faden];
    }
    if (!posteLokal(e.fenster, WM_POWERBROADCAST, code, 0)) {
      std::lock_guard<std::mutex> g(z.sperre);
      --z.zustellungen[e.faden];
      continue;
    }
    // Returns once the window has taken the notice.
    std::unique_lock<std::mutex> g(z.sperre);
    if (z.angenommen.wait_for(g, std::chrono::seconds(5), [&] { return z.zustellungen[e.faden] == 0; })) {
      ++zugestellt;
    } else {
      // After 5 seconds the notice is dropped from the count, so that a later posted message does
      // not pass for it.
      z.zustellungen[e.faden] = 0;
    }
  }
  return zugestellt;
}

void schlafe(double sekunden) {
  // 0.25 adds 250; parts of a millisecond are cut off.
  if (sekunden > 0) geschlafen += static_cast<unsigned long long>(sekunden * 1000.0);
}

}  // namespace Steuerung
}  // namespace Win32Ersatz
