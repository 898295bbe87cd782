#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirmwache.h"

#include <mutex>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsEingabe {

namespace {

constexpr DWORD startWarteMs = 5000;
constexpr DWORD stoppWarteMs = 10000;

// The running watch; written by the main thread before the thread starts
// and after it has ended.
std::atomic<Win32Bildschirmwache*> laufend{nullptr};

HANDLE endeFrei() {
  static HANDLE ereignis = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // never closed
  return ereignis;
}

}  // namespace

Win32Bildschirmwache::Win32Bildschirmwache(std::function<void(const std::string&)> bei)
    : beiAenderung(std::move(bei)) {}

Win32Bildschirmwache::~Win32Bildschirmwache() {
  if (faden_) stoppe();
}

void Win32Bildschirmwache::starte() {
  if (faden_) return;
  if (laufend.load()) throw Startfehler("schon eine Bildschirmwache", 0);
  bereit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!bereit_) throw Startfehler("CreateEvent", GetLastError());
  startfehler_.reset();
  sitzungEndet_ = false;
  laufend = this;
  faden_ = CreateThread(nullptr, 0, einstieg, nullptr, 0, &fadenNummer_);
  if (!faden_) {
    const DWORD code = GetLastError();
    laufend = nullptr;
    CloseHandle(bereit_);
    bereit_ = nullptr;
    throw Startfehler("CreateThread", code);
  }
  const DWORD warte = WaitForSingleObject(bereit_, startWarteMs);
  if (warte != WAIT_OBJECT_0) {
    stoppe();
    throw Startfehler("Faden der Bildschirmwache meldet sich nicht", warte);
  }
  if (startfehler_) {
    const Startfehler fehler = *startfehler_;
    stoppe();
    throw fehler;
  }
}

bool Win32Bildschirmwache::stoppe() {
  if (!faden_) return true;
  PostThreadMessageW(fadenNummer_, WM_QUIT, 0, 0);
  if (WaitForSingleObject(faden_, stoppWarteMs) != WAIT_OBJECT_0) return false;
  CloseHandle(faden_);
  CloseHandle(bereit_);
  faden_ = nullptr;
  bereit_ = nullptr;
  fenster_ = nullptr;
  fadenNummer_ = 0;
  laufend = nullptr;
  return true;
}

bool Win32Bildschirmwache::stelleNach() {
  const HWND f = fenster_.load();
  if (!faden_ || !f) return false;
  return PostMessageW(f, WM_DISPLAYCHANGE, 0, 0) != 0;
}

void Win32Bildschirmwache::gibEndeFrei() {
  if (HANDLE e = endeFrei()) SetEvent(e);
}

DWORD WINAPI Win32Bildschirmwache::einstieg(LPVOID) {
  if (auto* wache = laufend.load()) wache->lauf();
  return 0;
}

void Win32Bildschirmwache::lauf() {
  Trelvani::ThreadName::set("Bildschirmwache");
  MSG msg{};
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  HWND fenster = nullptr;
  // Top-level, so that the system's broadcasts reach it.
  const auto gelegt = Wachfenster::lege(klassenname, prozedur, nullptr);
  if (const auto* f = std::get_if<Wachfenster::Fehlschlag>(&gelegt)) {
    startfehler_ = Startfehler(f->was, f->code);
  } else {
    fenster = std::get<HWND>(gelegt);
  }
  fenster_ = fenster;
  SetEvent(bereit_);
  if (!fenster) return;
  Wachfenster::pumpeBisEnde();
  DestroyWindow(fenster);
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
    case WM_QUERYENDSESSION:
      if (wache) wache->sitzungEndet_ = true;
      break;
    case WM_CLOSE:
      if (wache && wache->sitzungEndet_) melde("close");
      return 0;  // the window stays
    case WM_ENDSESSION:
      if (w != 0) {
        melde((l & ENDSESSION_CLOSEAPP) ? "endsession-app" : "endsession");
        if (HANDLE e = endeFrei()) WaitForSingleObject(e, fristEndeMs);
      } else if (wache) {
        wache->sitzungEndet_ = false;  // the end was cancelled
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(fenster, nachricht, w, l);
}

}  // namespace TrelvaniWindowsEingabe
