/*
 * Models events and waitable timers with mutexes, condition variables and the steady clock. A
 * table maps each handle to a shared object. Calls look the object up under the table's lock, let
 * that go and work under the object's own lock, so an object closed during a wait lives until the
 * waiter is done with it. No thread runs the timers: a waiter compares their due moments with the
 * clock and sleeps until the nearest. WaitForSingleObject deals with events itself and passes
 * timers on to WaitForMultipleObjects.
 */
#include "Win32Ersatz/Ereignis.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Kernel32.h"

namespace {

struct Ereignis {
  std::mutex schloss;
  std::condition_variable wecker;
  bool manuell = false;
  bool gesetzt = false;
};

using Uhr = std::chrono::steady_clock;

struct Zeitgeber {
  std::mutex schloss;
  std::condition_variable wecker;  // a wait on the timer alone sees a new moment
  bool manuell = false;
  bool fein = false;  // high resolution
  std::optional<Uhr::time_point> faellig;  // armed: signalled from then on
  // With the lock held: signalled now; a synchronization timer lets this one waiter through.
  bool nimm(Uhr::time_point jetzt) {
    if (!faellig || jetzt < *faellig) return false;
    // A synchronization timer is disarmed by the waiter that takes it. A manual-reset timer keeps
    // its past moment and thereby stays signalled.
    if (!manuell) faellig.reset();
    return true;
  }
};

struct Tabelle {
  std::mutex schloss;
  std::unordered_map<HANDLE, std::shared_ptr<Ereignis>> ereignisse;
  std::unordered_map<HANDLE, std::shared_ptr<Zeitgeber>> zeitgeber;
};

Tabelle& tabelle() {
  static Tabelle* t = new Tabelle;  // waiters may outlive static destruction
  return *t;
}

template <class T>
using Griffe = std::unordered_map<HANDLE, std::shared_ptr<T>>;

// The member pointer selects the map, so events and timers share one lookup and one lock. An
// unknown handle gives null, which callers turn into ERROR_INVALID_HANDLE or a try in the other
// map.
template <class T>
std::shared_ptr<T> suche(Griffe<T> Tabelle::*art, HANDLE h) {
  auto& t = tabelle();
  std::lock_guard<std::mutex> sperre(t.schloss);
  const auto it = (t.*art).find(h);
  return it == (t.*art).end() ? nullptr : it->second;
}

std::shared_ptr<Ereignis> finde(HANDLE h) { return suche(&Tabelle::ereignisse, h); }
std::shared_ptr<Zeitgeber> findeZeitgeber(HANDLE h) { return suche(&Tabelle::zeitgeber, h); }

// A new handle for `objekt` in the table `art`; closing it takes the entry out.
template <class T>
HANDLE trageEin(Griffe<T> Tabelle::*art, std::shared_ptr<T> objekt) {
  // The closing routine must know the handle, but neuerGriff returns it only after taking the
  // routine. Both therefore share this cell, which is filled as soon as the handle is known.
  auto wert = std::make_shared<HANDLE>(nullptr);
  HANDLE h = Win32Ersatz::neuerGriff([wert, art] {
    auto& t = tabelle();
    std::lock_guard<std::mutex> sperre(t.schloss);
    (t.*art).erase(*wert);
  });
  *wert = h;
  auto& t = tabelle();
  std::lock_guard<std::mutex> sperre(t.schloss);
  (t.*art).emplace(h, std::move(objekt));
  return h;
}

// While a thread waits on a high-resolution timer: its timer slack at 1 ns,
// so that its wake-up comes when asked rather than up to 50 us later.
class FeinerSchlaf {
 public:
  explicit FeinerSchlaf(bool fein) {
    if (!fein) return;
    const int vorher = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    // A failed query (-1) or a slack already at 1 leaves vorher_ at 0, and the destructor then
    // changes nothing.
    if (vorher > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0) vorher_ = static_cast<unsigned long>(vorher);
  }
  // Timer slack belongs to the calling thread, so the object must end on the thread that made it.
  // As a local variable of the wait it does so on every return path.
  ~FeinerSchlaf() {
    if (vorher_ != 0) prctl(PR_SET_TIMERSLACK, vorher_, 0UL, 0UL, 0UL);
  }
  FeinerSchlaf(const FeinerSchlaf&) = delete;
  FeinerSchlaf& operator=(const FeinerSchlaf&) = delete;

 private:
  unsigned long vorher_ = 0;  // 0: left as it was
};

// Turns a duration into one fixed end, so that a wait in several rounds does not start its time
// anew. No value means no limit.
std::optional<Uhr::time_point> frist(DWORD ms) {
  if (ms == INFINITE) return std::nullopt;
  return Uhr::now() + std::chrono::milliseconds(ms);
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto ereignis = std::make_shared<Ereignis>();
  ereignis->manuell = manualReset != FALSE;
  ereignis->gesetzt = initialState != FALSE;
  HANDLE h = trageEin(&Tabelle::ereignisse, std::move(ereignis));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE h) {
  const auto e = finde(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> sperre(e->schloss);
    // Changed under the lock: a waiter that has just found the flag false is either asleep already
    // or has yet to look, so it cannot miss the wake-up.
    e->gesetzt = true;
  }
  // Wakes all waiters. With an auto-reset event the first to get the lock clears the flag, and the
  // others find it false and sleep on.
  e->wecker.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  const auto e = finde(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> sperre(e->schloss);
  e->gesetzt = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  // A timer signals by the passing of time and not by a flag, so it goes to the loop that works
  // out due moments, as a list of one handle.
  if (findeZeitgeber(h)) return WaitForMultipleObjects(1, &h, FALSE, ms);
  const auto e = finde(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> sperre(e->schloss);
  const auto gesetzt = [&] { return e->gesetzt; };
  // INFINITE needs its own branch: taken as a number it would end the wait after about 49.7 days.
  // With `ms` 0 the other branch just tests the flag and returns.
  if (ms == INFINITE) {
    e->wecker.wait(sperre, gesetzt);
  } else if (!e->wecker.wait_for(sperre, std::chrono::milliseconds(ms), gesetzt)) {
    return WAIT_TIMEOUT;
  }
  // Still under the lock of the test, so no two waiters take the same signal. Two SetEvent calls
  // before a wait let one waiter through, since the flag does not count.
  if (!e->manuell) e->gesetzt = false;
  return WAIT_OBJECT_0;
}

HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if ((flags & ~(CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) != 0) {
    // A system without high-resolution timers, for load runs.
    if (const char* grob = std::getenv("TRELVANI_ERSATZ_GROBER_ZEITGEBER"); grob && *grob && std::string_view(grob) != "0") {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  auto zeitgeber = std::make_shared<Zeitgeber>();
  zeitgeber->manuell = (flags & CREATE_WAITABLE_TIMER_MANUAL_RESET) != 0;
  zeitgeber->fein = (flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) != 0;
  HANDLE h = trageEin(&Tabelle::zeitgeber, std::move(zeitgeber));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetWaitableTimer(HANDLE h, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE routine, LPVOID, BOOL resume) {
  const auto z = findeZeitgeber(h);
  if (!z) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A due time of 0 is accepted and makes the timer signalled at once.
  if (due == nullptr || due->QuadPart > 0 || period != 0 || routine != nullptr || resume != FALSE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> sperre(z->schloss);
    // -10000 units of 100 ns become 1,000,000 ns, so the timer is due in 1 ms. The new moment
    // replaces the old one, and a timer that was due but not taken is no longer signalled.
    z->faellig = Uhr::now() + std::chrono::nanoseconds(-due->QuadPart * 100);
  }
  z->wecker.notify_all();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CancelWaitableTimer(HANDLE h) {
  const auto z = findeZeitgeber(h);
  if (!z) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> sperre(z->schloss);
  // Sleeping waiters are not woken. One that sleeps towards the old moment wakes then, finds the
  // timer unarmed and goes on waiting.
  z->faellig.reset();
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<Ereignis> ereignis;
  DWORD ereignisStelle = 0;
  // Filled at the index of the handle, null where the event stands, so that an index here is also
  // the one to return.
  std::vector<std::shared_ptr<Zeitgeber>> zeitgeber(count);
  for (DWORD i = 0; i < count; ++i) {
    if ((zeitgeber[i] = findeZeitgeber(handles[i]))) continue;
    auto e = finde(handles[i]);
    if (!e) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // The thread sleeps on a single condition variable, so a second event could not wake it. The
    // same event listed twice is refused too.
    if (ereignis || waitAll != FALSE) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return WAIT_FAILED;
    }
    ereignis = std::move(e);
    ereignisStelle = i;
  }
  // Fixed before the loop, so early wake-ups do not lengthen the wait.
  const auto ende = frist(ms);
  bool fein = false;
  for (const auto& z : zeitgeber) fein = fein || (z && z->fein);
  const FeinerSchlaf schlaf(fein);
  for (;;) {
    // The timers first, in order; then the moment to wake for the next look.
    const auto jetzt = Uhr::now();
    // Becomes the earliest of the end and the due moments: with the end in 100 ms and timers due
    // in 70 and 30 ms, the thread sleeps 30 ms. It stays empty if there is no limit and no timer
    // is armed.
    std::optional<Uhr::time_point> naechster = ende;
    for (DWORD i = 0; i < count; ++i) {
      if (!zeitgeber[i]) continue;
      std::lock_guard<std::mutex> sperre(zeitgeber[i]->schloss);
      if (zeitgeber[i]->nimm(jetzt)) return WAIT_OBJECT_0 + i;
      if (const auto& f = zeitgeber[i]->faellig) naechster = naechster ? std::min(*naechster, *f) : *f;
    }
    if (ende && jetzt >= *ende) return WAIT_TIMEOUT;
    // Waits on the event, or on the one timer alone, until the next moment.
    std::mutex eigenes;
    std::condition_variable eigener;
    auto& schloss = ereignis ? ereignis->schloss : (count == 1 ? zeitgeber[0]->schloss : eigenes);
    auto& wecker = ereignis ? ereignis->wecker : (count == 1 ? zeitgeber[0]->wecker : eigener);
    std::unique_lock<std::mutex> sperre(schloss);
    const auto gesetzt = [&] { return ereignis && ereignis->gesetzt; };
    if (count == 1 && !ereignis) {
      // The timer alone: a new moment set meanwhile counts.
      if (zeitgeber[0]->nimm(Uhr::now())) return WAIT_OBJECT_0;
      // The timer's lock was free since the look above. A SetWaitableTimer in between would have
      // notified nobody, so the moment is read again under the lock that the wait below gives up
      // only as it falls asleep.
      const auto f = zeitgeber[0]->faellig;
      naechster = f ? (ende ? std::min(*ende, *f) : *f) : ende;
    }
    if (!ereignis) {
      // Woken early (a new moment, or spuriously): the next look sees.
      if (naechster) {
        wecker.wait_until(sperre, *naechster);
      } else {
        wecker.wait(sperre);
      }
      continue;
    }
    if (naechster) {
      wecker.wait_until(sperre, *naechster, gesetzt);
    } else {
      wecker.wait(sperre, gesetzt);
    }
    // The wait also ends when a timer falls due or the time is up. The flag is then false, and the
    // next round deals with either case.
    if (gesetzt()) {
      if (!ereignis->manuell) ereignis->gesetzt = false;
      return WAIT_OBJECT_0 + ereignisStelle;
    }
  }
}
