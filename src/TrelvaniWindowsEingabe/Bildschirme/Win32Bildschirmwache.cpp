/*
 * Runs one hidden window on a watch thread and turns the system messages it receives into calls of
 * beiAenderung with a reason word. starte() claims the process-wide slot laufend, then starts
 * lauf(), which creates the window, reports ready and pumps messages until stoppe() ends the
 * thread. The window procedure is static and finds its object through that slot, so the slot must
 * be filled before the thread runs.
 */
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirmwache.h"

#include <mutex>

#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsEingabe {

namespace {

// The running watch; written by the main thread before the thread starts
// and after it has ended.
std::atomic<Win32Bildschirmwache*> laufend{nullptr};

// Manual reset: once gibEndeFrei() has set the event, a current wait and each later one return at
// once.
HANDLE endeFrei() {
  static HANDLE ereignis = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // never closed
  return ereignis;
}

}  // namespace

Win32Bildschirmwache::Win32Bildschirmwache(std::function<void(const std::string&)> bei)
    : beiAenderung(std::move(bei)), faden_("trelvani.display", [this] {
        // Runs once the thread has ended or could not be started; the exchange empties the slot
        // only if this watch holds it.
        fenster_ = nullptr;
        Win32Bildschirmwache* ich = this;
        laufend.compare_exchange_strong(ich, nullptr);
      }) {}

Win32Bildschirmwache::~Win32Bildschirmwache() { stoppe(); }

void Win32Bildschirmwache::starte() {
  if (faden_.laeuft()) return;
  Win32Bildschirmwache* frei = nullptr;
  if (!laufend.compare_exchange_strong(frei, this)) throw Startfehler("schon eine Bildschirmwache", 0);
  faden_.starteOderWirf<Startfehler>([this](Wachfaden::Start& start) { lauf(start); },
                                     "Faden der Bildschirmwache meldet sich nicht");
}

bool Win32Bildschirmwache::stoppe() { return faden_.stoppe(); }

bool Win32Bildschirmwache::stelleNach() {
  const HWND f = fenster_.load();
  if (!faden_.laeuft() || !f) return false;
  return PostMessageW(f, WM_DISPLAYCHANGE, 0, 0) != 0;
}

void Win32Bildschirmwache::gibEndeFrei() {
  if (HANDLE e = endeFrei()) SetEvent(e);
}

void Win32Bildschirmwache::lauf(Wachfaden::Start& start) {
  // Top-level, so that the system's broadcasts reach it.
  const auto gelegt = Wachfenster::lege(klassenname, prozedur, nullptr);
  fenster_ = gelegt.fenster;
  if (!start.bereit(gelegt.fehler)) return;
  Wachfenster::pumpeBisEnde();
  DestroyWindow(gelegt.fenster);
}

LRESULT CALLBACK Win32Bildschirmwache::prozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  Win32Bildschirmwache* wache = laufend.load();
  const auto melde = [&](const char* grund) {
    if (wache && wache->beiAenderung) wache->beiAenderung(grund);
  };
  switch (nachricht) {
    case WM_DISPLAYCHANGE:
      melde("displaychange");
      break;
    case WM_DPICHANGED:
      melde("dpichanged");
      break;
    case WM_SETTINGCHANGE:
      melde("settingchange");
      break;
    case WM_CLOSE:
      melde("close");
      return 0;  // the window stays until the owner stops the watch
    case WM_ENDSESSION:
      // A zero w means the session does not end after all, so nothing is reported and nothing
      // waits.
      if (w != 0) {
        melde((l & ENDSESSION_CLOSEAPP) ? "endsession-app" : "endsession");
        // Windows may end the process once this message is answered, so the wait holds the answer
        // back until gibEndeFrei() is called, for at most 4500 ms.
        if (HANDLE e = endeFrei()) WaitForSingleObject(e, fristEndeMs);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(fenster, nachricht, w, l);
}

}  // namespace TrelvaniWindowsEingabe
