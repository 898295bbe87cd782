/*
 * Runs a thread with a hidden window whose power notices become two callbacks, one before sleep
 * and one after waking. Starting claims the single process-wide slot, through which the static
 * window procedure finds its object, then creates the window on the thread and pumps messages
 * until the stop. Each accepted notice updates the sleep clock under the lock and then calls out
 * with the lock released. `pruefeUhr` feeds the same clock from outside the thread, so a wake
 * report can come from either path.
 */
#include "TrelvaniWindowsNetz/Transport/Win32Schlafwache.h"

#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsNetz {

using TrelvaniWindowsEingabe::Wachfaden;
namespace Wachfenster = TrelvaniWindowsEingabe::Wachfenster;

namespace {

// The active watcher: the window procedure has no context of its own.
std::atomic<Win32Schlafwache*> slot{nullptr};

// Nulling the handle lets `raeumeAb` run twice, from the thread's cleanup and from the destructor,
// without closing it again.
void schliesse(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

// The constructor is private, which rules out `make_shared`. `starte` calls `shared_from_this`, so
// the object has to be owned by a shared pointer from the beginning.
std::shared_ptr<Win32Schlafwache> Win32Schlafwache::erzeuge() {
  return std::shared_ptr<Win32Schlafwache>(new Win32Schlafwache());
}

Win32Schlafwache::Win32Schlafwache() : uhr_(schlafSumme()), faden_("trelvani.power", [this] { raeumeAb(); }) {}

// The thread holds the watcher: this runs after its body, either here or on
// the thread itself when it outlived a stop that timed out.
Win32Schlafwache::~Win32Schlafwache() { raeumeAb(); }

// The tick count runs on during sleep and is in milliseconds; the unbiased time stands still and
// is in units of 100 ns. With 100000 ticks and 900000000 units this gives 100 - 90 = 10 seconds
// asleep.
double Win32Schlafwache::schlafSumme() {
  ULONGLONG unbiased = 0;
  QueryUnbiasedInterruptTime(&unbiased);
  return static_cast<double>(GetTickCount64()) / 1000.0 - static_cast<double>(unbiased) / 10000000.0;
}

void Win32Schlafwache::setzeBeiSchlaf(BeiSchlaf f) {
  std::lock_guard<std::mutex> g(schloss_);
  beiSchlaf_ = std::move(f);
}

void Win32Schlafwache::setzeBeiAufwachen(BeiAufwachen f) {
  std::lock_guard<std::mutex> g(schloss_);
  beiAufwachen_ = std::move(f);
}

std::optional<std::string> Win32Schlafwache::starte() {
  if (faden_.laeuft()) return std::nullopt;
  Win32Schlafwache* leer = nullptr;
  // Only one watcher per process can hold the slot; a second one gets the error text and leaves
  // the first untouched.
  if (!slot.compare_exchange_strong(leer, this)) return std::string("schon eine Schlafwache");
  aufgeraeumt_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!aufgeraeumt_) {
    const auto code = GetLastError();
    raeumeAb();
    return "CreateEvent " + std::to_string(code);
  }
  const auto fehler = faden_.starte([selbst = shared_from_this()](Wachfaden::Start& start) { selbst->lauf(start); });
  if (!fehler) return std::nullopt;
  if (fehler->zeitUm) return "Faden meldet sich nicht (" + std::to_string(fehler->code) + ")";
  return fehler->was + " " + std::to_string(fehler->code);
}

bool Win32Schlafwache::stoppe() { return faden_.stoppe(); }

void Win32Schlafwache::raeumeAb() {
  schliesse(aufgeraeumt_);
  fenster_ = nullptr;
  Win32Schlafwache* ich = this;
  // Clears the slot only while it still names this object, so the cleanup of a watcher that lost
  // the claim cannot unhook the active one.
  slot.compare_exchange_strong(ich, nullptr);
}

void Win32Schlafwache::lauf(Wachfaden::Start& start) {
  // Message-only: broadcasts of other programs do not reach it; the
  // registration below brings the system's power notices.
  const auto gelegt = Wachfenster::lege(klassenname, &Win32Schlafwache::prozedur, HWND_MESSAGE);
  HWND fenster = gelegt.fenster;
  std::optional<Wachfenster::Fehlschlag> fehler = gelegt.fehler;
  HPOWERNOTIFY anmeldung = nullptr;
  if (fenster) {
    anmeldung = RegisterSuspendResumeNotification(fenster, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!anmeldung) {
      fehler = Wachfenster::Fehlschlag{"RegisterSuspendResumeNotification", GetLastError()};
      DestroyWindow(fenster);
      fenster = nullptr;
    }
  }
  // Stored before the thread reports ready, so `stelleNach` finds the window as soon as `starte`
  // has returned successfully.
  fenster_ = fenster;
  if (!start.bereit(fehler)) return;
  Wachfenster::pumpeBisEnde();
  UnregisterSuspendResumeNotification(anmeldung);
  DestroyWindow(fenster);
}

LRESULT CALLBACK Win32Schlafwache::prozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (nachricht == wmPowerBroadcast) {
    Win32Schlafwache* wache = slot.load();
    if (!wache) return TRUE;
    // Sent by the system, or posted by our own simulation; a notice another
    // program posted is answered and ignored.
    const bool vomSystem = InSendMessageEx(nullptr) != ISMEX_NOSEND;
    bool eigen = false;
    if (!vomSystem) {
      int offen = wache->simuliert_.load();
      // Takes one simulated notice off the count but never goes below zero. With one on its way,
      // the first posted notice takes 1 to 0 and counts as our own; the next finds 0 and is
      // ignored.
      while (offen > 0 && !wache->simuliert_.compare_exchange_weak(offen, offen - 1)) {
      }
      eigen = offen > 0;
    }
    if (vomSystem || eigen) wache->nachricht(w);
    return TRUE;
  }
  // Closing is for the owner (stoppe), not for other programs.
  if (nachricht == WM_CLOSE) return 0;
  return DefWindowProcW(fenster, nachricht, w, l);
}

void Win32Schlafwache::nachricht(WPARAM code) {
  if (code == resumeAutomatic) {
    std::optional<TrelvaniLeitung::Schlafuhr::Meldung> r;
    BeiAufwachen melde;
    {
      std::lock_guard<std::mutex> g(schloss_);
      r = uhr_.aufgewacht(schlafSumme());
      // Copied under the lock and called after it, so a callback may itself set a new one without
      // blocking on the mutex.
      melde = beiAufwachen_;
    }
    if (r && melde) melde(*r);
  } else if (code == suspend) {
    BeiSchlaf schlaf;
    {
      std::lock_guard<std::mutex> g(schloss_);
      uhr_.schlafAngekuendigt();
      schlaf = beiSchlaf_;
    }
    if (schlaf && aufgeraeumt_) {
      // The event is manual-reset and stays set from the previous sleep; without the reset the
      // wait below would end at once.
      ResetEvent(aufgeraeumt_);
      HANDLE ereignis = aufgeraeumt_;
      schlaf([ereignis] { SetEvent(ereignis); });
      // Blocks the window procedure, and with it the answer to the suspend notice, until the
      // client is done or 1500 ms have passed. Both outcomes continue alike.
      WaitForSingleObject(ereignis, wartenVorSchlafMs);
    }
  }
}

void Win32Schlafwache::pruefeUhr() {
  std::optional<TrelvaniLeitung::Schlafuhr::Meldung> r;
  BeiAufwachen melde;
  {
    std::lock_guard<std::mutex> g(schloss_);
    r = uhr_.probe(schlafSumme());
    melde = beiAufwachen_;
  }
  if (r && melde) melde(*r);
}

bool Win32Schlafwache::stelleNach(unsigned code) {
  HWND fenster = fenster_.load();
  if (!faden_.laeuft() || !fenster) return false;
  // Counted before posting, because the window thread may handle the message before `PostMessageW`
  // returns and would then take it for a foreign one. A failed post takes the count back.
  ++simuliert_;
  if (!PostMessageW(fenster, wmPowerBroadcast, code, 0)) {
    --simuliert_;
    return false;
  }
  return true;
}

}  // namespace TrelvaniWindowsNetz
