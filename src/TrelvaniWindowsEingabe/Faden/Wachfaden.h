#pragma once
// The life of a watch thread, the same for every watch: start the thread,
// wait up to 5 s for its body to report whether its set-up (window, hooks,
// registrations) worked, and end it by posting WM_QUIT to its message loop
// and waiting up to 10 s for it. The watch keeps what differs: the body, its
// one-per-process slot and its error type.
//
// starte() and stoppe() run on the watch owner's thread (the main thread);
// the body runs on the new thread.
#include <Win32.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsEingabe {

class Wachfaden {
 public:
  static constexpr DWORD startWarteMs = 5000;
  static constexpr DWORD stoppWarteMs = 10000;
  // How long starte() waits for the report and stoppe() for the end (tests
  // shorten them).
  struct Fristen {
    DWORD startMs = startWarteMs;
    DWORD stoppMs = stoppWarteMs;
  };

  // Why a start failed: the failed step and its Windows error, or, with
  // `zeitUm`, a thread that did not report within startWarteMs and the
  // wait's result as `code`.
  struct Fehlschlag : Wachfenster::Fehlschlag {
    Fehlschlag(std::string was, DWORD code, bool zeitUm) : Wachfenster::Fehlschlag(std::move(was), code), zeitUm(zeitUm) {}
    bool zeitUm = false;
  };

  // The body's line back to starte(), used once.
  class Start {
   public:
    // Reports the set-up: none when it worked. True when it worked; the body
    // then runs its message loop (Wachfenster::pumpeBisEnde) and tears down.
    bool bereit(std::optional<Wachfenster::Fehlschlag> fehler);

   private:
    friend class Wachfaden;
    explicit Start(Wachfaden* faden) : faden_(faden) {}
    Wachfaden* faden_;
  };

  // Runs on the watch thread after its message queue exists.
  using Koerper = std::function<void(Start&)>;

  // `name` names the thread. `nachEnde` runs on the owner's thread each time
  // the watch is no longer started: after a stop that ended the thread, and
  // after a failed start that left no thread behind.
  Wachfaden(std::string name, std::function<void()> nachEnde);
  Wachfaden(std::string name, std::function<void()> nachEnde, Fristen fristen);
  // Closes the handles; a thread that did not stop in time runs on.
  ~Wachfaden();
  Wachfaden(const Wachfaden&) = delete;
  Wachfaden& operator=(const Wachfaden&) = delete;

  // True from a start until a stop that ended the thread.
  bool laeuft() const { return faden_ != nullptr; }

  // Starts `koerper` on a thread of its own and waits for its report. None:
  // running (or already running before). On a failure the thread has been
  // stopped again, unless it did not end in time: then the watch stays
  // started, as after a failed stoppe().
  std::optional<Fehlschlag> starte(Koerper koerper);

  // The same for watches whose error type is made of (was, code): throws the
  // failure as `Fehler`, a thread that did not report as (`stumm`, wait result).
  template <class Fehler>
  void starteOderWirf(Koerper koerper, const char* stumm) {
    if (auto f = starte(std::move(koerper))) throw Fehler(f->zeitUm ? std::string(stumm) : std::move(f->was), f->code);
  }

  // Without a thread: true. Otherwise posts WM_QUIT and waits for the thread;
  // when it ended, closes the handles, runs `nachEnde` and answers true. False
  // when it did not end in time; then nothing changes.
  bool stoppe();

 private:
  struct Auftrag;
  static DWORD WINAPI einstieg(LPVOID auftrag);
  void schliesse();

  const std::string name_;
  const std::function<void()> nachEnde_;
  const Fristen fristen_;
  HANDLE faden_ = nullptr;
  DWORD fadenNummer_ = 0;
  HANDLE bereit_ = nullptr;
  // Written by the thread before it sets bereit_, read by starte() after.
  std::optional<Wachfenster::Fehlschlag> startfehler_;
};

}  // namespace TrelvaniWindowsEingabe
