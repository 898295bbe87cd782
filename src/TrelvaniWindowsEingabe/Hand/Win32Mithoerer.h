#pragma once
// The low-level mouse and keyboard hooks on a thread of their own. Every
// event is judged (own, foreign, local hand) and counted; local-hand events
// go to the hand buffer. The hooks never swallow or alter an event. One
// instance runs per process.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <Win32.h>

#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Startfehler.h"
#include "TrelvaniWindowsEingabe/Hand/Handpuffer.h"
#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"

namespace TrelvaniWindowsEingabe {

// The local-hand class of an event; none unless the verdict is the local hand.
namespace Handmeldung {
std::optional<TrelvaniFuehrung::Geraeteklasse> klasse(const TrelvaniWindowsRegeln::Mithoerereignis& e,
                                                      const TrelvaniWindowsRegeln::Ereignisrichter& richter);
}

class Win32Mithoerer {
 public:
  using Startfehler = TrelvaniWindowsEingabe::Startfehler;
  using Uhr = std::function<std::uint64_t()>;
  struct Zaehler {
    std::int64_t hand = 0, eigen = 0, fremd = 0;
  };

  // Monotonic nanoseconds, not counting sleep.
  static std::uint64_t systemuhr();

  Win32Mithoerer(std::shared_ptr<Handpuffer> puffer, TrelvaniWindowsRegeln::Ereignisrichter richter, Uhr uhr);
  virtual ~Win32Mithoerer();
  Win32Mithoerer(const Win32Mithoerer&) = delete;
  Win32Mithoerer& operator=(const Win32Mithoerer&) = delete;

  // Main thread; throws Startfehler. Returns once both hooks are in.
  virtual void starte();
  // False when the hook thread did not end within 10 s.
  virtual bool stoppe();
  virtual Zaehler zaehler() const;

  // Hook thread: one observed event.
  void gesehen(const TrelvaniWindowsRegeln::Mithoerereignis& e);

 private:
  static LRESULT CALLBACK mausHaken(int code, WPARAM w, LPARAM l);
  static LRESULT CALLBACK tastenHaken(int code, WPARAM w, LPARAM l);
  void lauf(Wachfaden::Start& start);

  std::shared_ptr<Handpuffer> puffer_;
  TrelvaniWindowsRegeln::Ereignisrichter richter_;
  Uhr uhr_;
  std::atomic<std::int64_t> hand_{0}, eigen_{0}, fremd_{0};
  Wachfaden faden_;
};

}  // namespace TrelvaniWindowsEingabe
