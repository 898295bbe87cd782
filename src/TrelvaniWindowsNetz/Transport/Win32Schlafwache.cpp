#include "TrelvaniWindowsNetz/Transport/Win32Schlafwache.h"

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsNetz {

namespace {

// The active watcher: the window procedure has no context of its own.
std::atomic<Win32Schlafwache*> slot{nullptr};

void schliesse(HANDLE& h) {
  if (h) CloseHandle(h);
  h = nullptr;
}

}  // namespace

std::shared_ptr<Win32Schlafwache> Win32Schlafwache::erzeuge() {
  return std::shared_ptr<Win32Schlafwache>(new Win32Schlafwache());
}

Win32Schlafwache::Win32Schlafwache() : uhr_(schlafSumme()) {}

Win32Schlafwache::~Win32Schlafwache() {
  // The thread holds the watcher: this runs after its body, either here or
  // on the thread itself when it outlived a stop that timed out.
  if (faden_.joinable()) {
    if (faden_.get_id() == std::this_thread::get_id()) {
      faden_.detach();
    } else {
      faden_.join();
    }
  }
  raeumeAb();
}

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
  if (faden_.joinable()) return std::nullopt;
  Win32Schlafwache* leer = nullptr;
  if (!slot.compare_exchange_strong(leer, this)) return std::string("schon eine Schlafwache");
  bereit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  aufgeraeumt_ = bereit_ ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  geendet_ = aufgeraeumt_ ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (!geendet_) {
    const auto code = GetLastError();
    raeumeAb();
    return "CreateEvent " + std::to_string(code);
  }
  startfehler_.reset();
  try {
    faden_ = std::thread([selbst = shared_from_this()] {
      Trelvani::ThreadName::set("trelvani.power");
      selbst->lauf();
      SetEvent(selbst->geendet_);
    });
  } catch (const std::system_error& f) {
    raeumeAb();
    return "CreateThread " + std::to_string(f.code().value());
  }
  const DWORD warte = WaitForSingleObject(bereit_, bereitMs);
  if (warte != WAIT_OBJECT_0 || startfehler_) {
    const auto fehler = warte != WAIT_OBJECT_0
                            ? "Faden meldet sich nicht (" + std::to_string(warte) + ")"
                            : *startfehler_;
    stoppe();
    return fehler;
  }
  return std::nullopt;
}

bool Win32Schlafwache::stoppe() {
  if (!faden_.joinable()) return true;
  if (const DWORD nummer = fadenNummer_.load()) PostThreadMessageW(nummer, WM_QUIT, 0, 0);
  if (WaitForSingleObject(geendet_, stoppMs) != WAIT_OBJECT_0) return false;
  faden_.join();
  raeumeAb();
  return true;
}

void Win32Schlafwache::raeumeAb() {
  schliesse(bereit_);
  schliesse(aufgeraeumt_);
  schliesse(geendet_);
  fenster_ = nullptr;
  fadenNummer_ = 0;
  Win32Schlafwache* ich = this;
  slot.compare_exchange_strong(ich, nullptr);
}

void Win32Schlafwache::lauf() {
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
  fadenNummer_ = GetCurrentThreadId();
  std::optional<std::string> fehler;
  HWND fenster = nullptr;
  // Message-only: broadcasts of other programs do not reach it; the
  // registration below brings the system's power notices.
  const auto gelegt = TrelvaniWindowsEingabe::Wachfenster::lege(klassenname, &Win32Schlafwache::prozedur, HWND_MESSAGE);
  if (const auto* f = std::get_if<TrelvaniWindowsEingabe::Wachfenster::Fehlschlag>(&gelegt)) {
    fehler = f->was + " " + std::to_string(f->code);
  } else {
    fenster = std::get<HWND>(gelegt);
  }
  HPOWERNOTIFY anmeldung = nullptr;
  if (fenster) {
    anmeldung = RegisterSuspendResumeNotification(fenster, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!anmeldung) {
      fehler = "RegisterSuspendResumeNotification " + std::to_string(GetLastError());
      DestroyWindow(fenster);
      fenster = nullptr;
    }
  }
  fenster_ = fenster;
  startfehler_ = fehler;
  SetEvent(bereit_);
  if (!fenster) return;
  TrelvaniWindowsEingabe::Wachfenster::pumpeBisEnde();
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
      ResetEvent(aufgeraeumt_);
      HANDLE ereignis = aufgeraeumt_;
      schlaf([ereignis] { SetEvent(ereignis); });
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
  if (!faden_.joinable() || !fenster) return false;
  ++simuliert_;
  if (!PostMessageW(fenster, wmPowerBroadcast, code, 0)) {
    --simuliert_;
    return false;
  }
  return true;
}

}  // namespace TrelvaniWindowsNetz
