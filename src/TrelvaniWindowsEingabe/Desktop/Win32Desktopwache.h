#pragma once
// The desktop and session watch: a thread with a hidden window that hears
// session lock and unlock, switches of the input desktop and changes of the
// foreground window, reads the input desktop's name and the integrity
// levels of the own process and of the foreground window, and reports each
// change as a Desktopmeldung with the full reading. At most one watch runs
// per process. A WM_CLOSE from outside (taskkill without /f posts one to
// every top-level window) goes to `beiSchliessen`; the window stays until
// the watch is stopped, so the watch never stops unseen.
#include <Win32.h>
#include <Win32Fehler.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"
#include "TrelvaniWindowsRegeln/Desktop/Desktopwaechter.h"

namespace TrelvaniWindowsEingabe {

class Win32Desktopwache : public std::enable_shared_from_this<Win32Desktopwache> {
 public:
  using Desktopmeldung = TrelvaniWindowsRegeln::Desktopmeldung;

  // One reading.
  struct Lage {
    std::optional<std::string> desktop;  // none: not readable
    std::uint32_t desktopCode = 0;
    std::uint32_t eigeneStufe = TrelvaniWindowsRegeln::Erhoehung::mittel;
    bool uiAccess = false;
    bool hatFenster = false;
    std::optional<std::uint32_t> vordergrundStufe;
    std::uint32_t vordergrundCode = 0;

    bool erhoeht() const;
    // "desktop", "desktopErr", "il", "uiAccess", "fg", "fgIl", "fgErr", "elevated".
    std::map<std::string, std::string> felder() const;
    bool operator==(const Lage&) const = default;
  };

  // Why the watch could not start.
  class Startfehler : public Win32Fehler::Fehlschlag<> {
   public:
    using Fehlschlag::Fehlschlag;
  };

  struct Vordergrund {
    bool hatFenster = false;
    std::optional<std::uint32_t> stufe;
    std::uint32_t code = 0;
  };
  struct Rechte {
    std::uint32_t stufe = TrelvaniWindowsRegeln::Erhoehung::mittel;
    bool uiAccess = false;
  };

  using BeiMeldung = std::function<void(const Desktopmeldung&, const Lage&)>;

  static constexpr const wchar_t* klassenname = L"TrelvaniDesktopwache";
  static constexpr UINT wmQuit = WM_QUIT;
  static constexpr UINT wmLies = WM_APP + 1;

  // `beiMeldung` runs on the watch's thread and must only hand the report on.
  static std::shared_ptr<Win32Desktopwache> make(BeiMeldung beiMeldung, Wachfaden::Fristen fristen = {});
  ~Win32Desktopwache();
  Win32Desktopwache(const Win32Desktopwache&) = delete;
  Win32Desktopwache& operator=(const Win32Desktopwache&) = delete;

  // Set before starte(); runs on the watch thread and must only hand on.
  std::function<void()> beiSchliessen;

  // Throws Startfehler; does nothing when already running.
  void starte();
  // False when the thread did not end in time; then nothing changes.
  bool stoppe();
  // From a start until a stop that ended the thread, also after a start whose
  // thread did not report and did not end in time.
  bool laeuft() const { return faden_.laeuft(); }
  // Asks the thread to read again; nothing without a window. Any thread.
  void liesNeu();
  // The window is registered for session lock and unlock notifications.
  bool sitzungAngemeldet() const { return sitzungAngemeldet_.load(); }

  // Readers, usable without a running watch.
  static std::pair<std::optional<std::string>, std::uint32_t> eingabedesktop();
  static Vordergrund vordergrund();
  static Rechte eigeneRechte();  // read once per process
  static std::optional<std::uint32_t> stufe(HANDLE token);
  static Lage liesLage();

 private:
  Win32Desktopwache(BeiMeldung beiMeldung, Wachfaden::Fristen fristen);
  void lauf(Wachfaden::Start& start);
  void lies(bool desktopImmer);
  void sitzung(WPARAM code);
  static LRESULT CALLBACK fensterProzedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l);
  static void CALLBACK winEreignis(HWINEVENTHOOK haken, DWORD ereignis, HWND fenster, LONG objekt, LONG kind,
                                   DWORD faden, DWORD zeit);

  const BeiMeldung beiMeldung_;
  Wachfaden faden_;
  std::atomic<HWND> fenster_{nullptr};
  std::optional<Lage> letzte_;  // the thread's own
  std::atomic<bool> sitzungAngemeldet_{false};
};

}  // namespace TrelvaniWindowsEingabe
