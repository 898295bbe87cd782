/*
 * Reads the input desktop and the integrity levels, and passes on what changed since the last
 * reading. starte() puts the watch into a process-wide slot and runs lauf(), which creates the
 * window, registers for session changes, sets two event hooks and then pumps messages. Window
 * messages and hook calls arrive on that thread, find the watch through aktiv() and end in lies()
 * or sitzung(). Because letzte_ is touched on that thread alone, it needs no lock, while the slot
 * has a mutex.
 */
#include "TrelvaniWindowsEingabe/Desktop/Win32Desktopwache.h"

#include <mutex>
#include <vector>

#include <Win32Halter.h>

#include "CTRWinSitzung/CTRWinSitzung.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsEingabe {

namespace {

// The pure rules keep their own copies of the integrity levels.
static_assert(TrelvaniWindowsRegeln::Erhoehung::mittel == SECURITY_MANDATORY_MEDIUM_RID &&
              TrelvaniWindowsRegeln::Erhoehung::hoch == SECURITY_MANDATORY_HIGH_RID);

std::mutex aktivSchloss;
std::shared_ptr<Win32Desktopwache> aktivWache;

// Returns a copy of the pointer, so the watch outlives the callback that uses it and the lock is
// not held while the callback runs.
std::shared_ptr<Win32Desktopwache> aktiv() {
  std::lock_guard<std::mutex> sperre(aktivSchloss);
  return aktivWache;
}

// Lower case without a prefix: 8192 becomes "2000". Eight digits and the terminator are the most a
// 32-bit value needs, so 16 characters suffice.
std::string hex(std::uint32_t n) {
  char puffer[16];
  std::snprintf(puffer, sizeof puffer, "%x", n);
  return puffer;
}

}  // namespace

bool Win32Desktopwache::Lage::erhoeht() const {
  return TrelvaniWindowsRegeln::Erhoehung::blockiert(eigeneStufe, uiAccess, vordergrundStufe, hatFenster);
}

std::map<std::string, std::string> Win32Desktopwache::Lage::felder() const {
  return {{"desktop", desktop.value_or("-")},
          {"desktopErr", std::to_string(desktopCode)},
          {"il", hex(eigeneStufe)},
          {"uiAccess", uiAccess ? "1" : "0"},
          {"fg", hatFenster ? "1" : "0"},
          {"fgIl", vordergrundStufe ? hex(*vordergrundStufe) : "-"},
          {"fgErr", std::to_string(vordergrundCode)},
          {"elevated", erhoeht() ? "1" : "0"}};
}

std::shared_ptr<Win32Desktopwache> Win32Desktopwache::make(BeiMeldung beiMeldung, Wachfaden::Fristen fristen) {
  return std::shared_ptr<Win32Desktopwache>(new Win32Desktopwache(std::move(beiMeldung), fristen));
}

Win32Desktopwache::Win32Desktopwache(BeiMeldung beiMeldung, Wachfaden::Fristen fristen)
    : beiMeldung_(std::move(beiMeldung)), faden_("trelvani.desktop", [this] {
        // Runs on the thread that calls starte() or stoppe(), after the watch thread has ended or
        // could not be created. With fenster_ cleared, liesNeu() posts nothing more; with the slot
        // emptied, another watch can start.
        fenster_ = nullptr;
        std::lock_guard<std::mutex> sperre(aktivSchloss);
        if (aktivWache.get() == this) aktivWache.reset();
      }, fristen) {}

// While the thread runs the process's active slot keeps the watch alive, so
// only a stopped watch (or one whose thread hangs) reaches here.
Win32Desktopwache::~Win32Desktopwache() = default;

// ---------------------------------------------------------------------------
// Readers

std::pair<std::optional<std::string>, std::uint32_t> Win32Desktopwache::eingabedesktop() {
  const Win32Halter::Desktop desktop(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
  if (!desktop) return {std::nullopt, GetLastError()};
  WCHAR puffer[256] = {};
  std::pair<std::optional<std::string>, std::uint32_t> ergebnis{std::nullopt, 0};
  if (!GetUserObjectInformationW(desktop.griff(), UOI_NAME, puffer, sizeof puffer, nullptr)) {
    ergebnis.second = GetLastError();
  } else {
    // The length search stops at the end of the buffer, so it does not depend on a terminator.
    std::size_t n = 0;
    while (n < 256 && puffer[n] != 0) ++n;
    ergebnis.first = Trelvani::Text::utf8(std::wstring_view(puffer, n));
  }
  return ergebnis;
}

std::optional<std::uint32_t> Win32Desktopwache::stufe(HANDLE token) {
  DWORD laenge = 0;
  // The first call has no buffer and is expected to fail; it only yields the size needed.
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &laenge);
  if (laenge == 0) return std::nullopt;
  // Rounds up to whole 8-byte words: 28 bytes give (28 + 7) / 8 = 4 words, or 32 bytes.
  std::vector<std::uint64_t> puffer((laenge + 7) / 8);  // aligned for the label
  if (!GetTokenInformation(token, TokenIntegrityLevel, puffer.data(), laenge, &laenge)) return std::nullopt;
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(puffer.data());
  PSID sid = label->Label.Sid;
  const auto anzahl = *GetSidSubAuthorityCount(sid);
  if (anzahl < 1) return std::nullopt;
  // The integrity level is the last sub-authority of the label's SID: S-1-16-8192 yields 8192, the
  // medium level.
  return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, static_cast<DWORD>(anzahl - 1)));
}

Win32Desktopwache::Vordergrund Win32Desktopwache::vordergrund() {
  HWND fenster = GetForegroundWindow();
  // No foreground window is a normal state, for instance while the focus is changing, and so
  // carries no error code.
  if (!fenster) return {false, std::nullopt, 0};
  DWORD prozessNummer = 0;
  if (GetWindowThreadProcessId(fenster, &prozessNummer) == 0 || prozessNummer == 0) {
    // From here on a window exists but its level may stay unknown; the empty level and the code
    // say so, and erhoeht() has to judge without it.
    return {true, std::nullopt, GetLastError()};
  }
  const Win32Halter::Griff prozess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, prozessNummer));
  if (!prozess) return {true, std::nullopt, GetLastError()};
  Win32Halter::Griff token;
  Vordergrund v{true, std::nullopt, 0};
  if (!OpenProcessToken(prozess.griff(), TOKEN_QUERY, token.ziel())) {
    v.code = GetLastError();
  } else {
    v.stufe = stufe(token.griff());
    if (!v.stufe) v.code = GetLastError();
  }
  return v;
}

Win32Desktopwache::Rechte Win32Desktopwache::eigeneRechte() {
  static std::once_flag einmal;
  static Rechte rechte;
  std::call_once(einmal, [] {
    Win32Halter::Griff token;
    // Without a token the defaults stay for the life of the process: medium level, no uiAccess.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.ziel())) return;
    DWORD ui = 0;
    DWORD laenge = 0;
    rechte.uiAccess = GetTokenInformation(token.griff(), TokenUIAccess, &ui, sizeof ui, &laenge) && ui != 0;
    rechte.stufe = stufe(token.griff()).value_or(TrelvaniWindowsRegeln::Erhoehung::mittel);
  });
  return rechte;
}

Win32Desktopwache::Lage Win32Desktopwache::liesLage() {
  const auto [name, code] = eingabedesktop();
  const auto vorn = vordergrund();
  const auto rechte = eigeneRechte();
  return {name, code, rechte.stufe, rechte.uiAccess, vorn.hatFenster, vorn.stufe, vorn.code};
}

// ---------------------------------------------------------------------------
// Start and stop

void Win32Desktopwache::starte() {
  if (faden_.laeuft()) return;
  {
    std::lock_guard<std::mutex> sperre(aktivSchloss);
    // Check and claim happen under one lock, so two watches starting at once cannot both pass. The
    // slot is filled before the thread exists, because the callbacks look the watch up there.
    if (aktivWache) throw Startfehler("schon eine Desktopwache", 0);
    aktivWache = shared_from_this();
  }
  faden_.starteOderWirf<Startfehler>([this](Wachfaden::Start& start) { lauf(start); },
                                     "Faden der Desktopwache meldet sich nicht");
}

bool Win32Desktopwache::stoppe() { return faden_.stoppe(); }

void Win32Desktopwache::liesNeu() {
  if (HWND fenster = fenster_.load()) PostMessageW(fenster, wmLies, 0, 0);
}

// ---------------------------------------------------------------------------
// The thread

void Win32Desktopwache::lauf(Wachfaden::Start& start) {
  const auto gelegt = Wachfenster::lege(klassenname, &Win32Desktopwache::fensterProzedur, nullptr);
  const HWND fenster = gelegt.fenster;
  std::optional<Wachfenster::Fehlschlag> fehler = gelegt.fehler;
  std::vector<HWINEVENTHOOK> haken;
  if (fenster) {
    // A failed registration does not fail the start; sitzungAngemeldet() tells the owner that lock
    // and unlock will not be heard.
    sitzungAngemeldet_ = tr_sitzung_anmelden(fenster) == 1;
    // One hook for each event: a single range from the first to the second would also deliver the
    // events numbered between them. Out-of-context hooks are called through this thread's message
    // loop, so they must be set here and need the pump below.
    for (const DWORD ereignis : {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_DESKTOPSWITCH}) {
      HWINEVENTHOOK h = SetWinEventHook(ereignis, ereignis, nullptr, &Win32Desktopwache::winEreignis, 0, 0,
                                        WINEVENT_OUTOFCONTEXT);
      if (h) {
        haken.push_back(h);
      } else if (!fehler) {
        // Keeps the first failure only. The start then fails, but hooks already set are still
        // removed below.
        fehler = Wachfenster::Fehlschlag{"SetWinEventHook " + std::to_string(ereignis), GetLastError()};
      }
    }
  }
  // Published before bereit() wakes starte(), so that liesNeu() finds the window as soon as
  // starte() has returned.
  fenster_ = fenster;
  if (start.bereit(fehler)) {
    // The first reading reports both the desktop and the foreground, which gives the receiver a
    // full starting state.
    lies(true);
    Wachfenster::pumpeBisEnde();
  }
  // Hooks must be removed by the thread that set them, so the cleanup belongs here and not in
  // stoppe().
  for (HWINEVENTHOOK h : haken) UnhookWinEvent(h);
  if (fenster) {
    if (sitzungAngemeldet_) tr_sitzung_abmelden(fenster);
    DestroyWindow(fenster);
  }
}

void Win32Desktopwache::lies(bool desktopImmer) {
  const Lage neu = liesLage();
  const std::optional<Lage> vorher = letzte_;
  letzte_ = neu;
  // An unreadable desktop counts as a value of its own: going from "Default" to unreadable is a
  // change and is reported. With no earlier reading and no force, an unreadable desktop stays
  // unreported.
  const bool desktop = desktopImmer || (vorher ? vorher->desktop != neu.desktop : neu.desktop.has_value());
  if (desktop) beiMeldung_(Desktopmeldung::eingabedesktop(neu.desktop), neu);
  // Compares the verdict, not the levels: moving between two windows that are both not elevated
  // reports nothing.
  if (!vorher || vorher->erhoeht() != neu.erhoeht()) beiMeldung_(Desktopmeldung::vordergrund(neu.erhoeht()), neu);
}

void Win32Desktopwache::sitzung(WPARAM code) {
  // Lock and unlock are reported without comparison; other session codes only lead to the new
  // reading below, which reports what differs.
  if (code == WTS_SESSION_LOCK) beiMeldung_(Desktopmeldung::sitzungGesperrt(), liesLage());
  if (code == WTS_SESSION_UNLOCK) beiMeldung_(Desktopmeldung::sitzungEntsperrt(), liesLage());
  lies(false);
}

LRESULT CALLBACK Win32Desktopwache::fensterProzedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (nachricht == wmLies) {
    if (auto wache = aktiv()) wache->lies(false);
    return 0;
  }
  if (nachricht == WM_CLOSE) {
    if (auto wache = aktiv(); wache && wache->beiSchliessen) wache->beiSchliessen();
    return 0;  // the window stays; the owner decides
  }
  if (nachricht == WM_WTSSESSION_CHANGE) {
    if (auto wache = aktiv()) {
      wache->sitzung(w);
      return 0;
    }
  }
  return DefWindowProcW(fenster, nachricht, w, l);
}

void CALLBACK Win32Desktopwache::winEreignis(HWINEVENTHOOK, DWORD ereignis, HWND, LONG objekt, LONG, DWORD, DWORD) {
  // Foreground events count only for the window itself, not for its parts; a desktop switch is let
  // through whatever its object.
  if (ereignis != EVENT_SYSTEM_DESKTOPSWITCH && objekt != OBJID_WINDOW) return;
  // A switch forces the desktop report even if the name reads the same, as after a quick switch
  // away and back.
  if (auto wache = aktiv()) wache->lies(ereignis == EVENT_SYSTEM_DESKTOPSWITCH);
}

}  // namespace TrelvaniWindowsEingabe
