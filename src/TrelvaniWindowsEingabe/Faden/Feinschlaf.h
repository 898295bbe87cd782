#pragma once
// The main thread's sleep while it lingers (MainQueue::lingerUntil): a
// high-resolution waitable timer, so that a linger of 200 us ends within
// microseconds of its moment rather than at the system timer's next tick,
// and an event that posts set to wake it before. On Linux the stand-in's
// high-resolution timer lowers the waiting thread's timer slack to 1 ns
// for the wait.
//
// sleepFor() runs on the main thread; wake() on any.
#include <Win32.h>

#include <memory>

#include "Trelvani/Runtime/MainQueue.h"

namespace TrelvaniWindowsEingabe {

class Feinschlaf : public Trelvani::MainQueue::PreciseSleep {
 public:
  // Null where the system has no high-resolution timer (Windows before 10
  // version 1803 refuses the flag): the main thread then does not linger.
  static std::shared_ptr<Feinschlaf> erzeuge();
  ~Feinschlaf() override;
  Feinschlaf(const Feinschlaf&) = delete;
  Feinschlaf& operator=(const Feinschlaf&) = delete;

  void sleepFor(Trelvani::MainQueue::Duration dauer) override;
  void wake() override;

 private:
  Feinschlaf(HANDLE zeitgeber, HANDLE wecker) : zeitgeber_(zeitgeber), wecker_(wecker) {}
  HANDLE zeitgeber_;
  HANDLE wecker_;  // auto-reset: a wake before the sleep is kept for it
};

}  // namespace TrelvaniWindowsEingabe
