/*
 * Sleeps until a high-resolution timer fires or wake() sets an event, whichever comes first.
 * erzeuge() hands out an object only when both handles exist, so the other methods use them
 * unchecked.
 */
#include "TrelvaniWindowsEingabe/Faden/Feinschlaf.h"

#include <algorithm>

namespace TrelvaniWindowsEingabe {

std::shared_ptr<Feinschlaf> Feinschlaf::erzeuge() {
  HANDLE zeitgeber = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!zeitgeber) return nullptr;
  HANDLE wecker = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wecker) {
    CloseHandle(zeitgeber);
    return nullptr;
  }
  return std::shared_ptr<Feinschlaf>(new Feinschlaf(zeitgeber, wecker));
}

Feinschlaf::~Feinschlaf() {
  CloseHandle(wecker_);
  CloseHandle(zeitgeber_);
}

void Feinschlaf::sleepFor(Trelvani::MainQueue::Duration dauer) {
  // Relative, in 100-ns units, at least one.
  LARGE_INTEGER faellig;
  // A negative due time means relative. Rounding up keeps the sleep from ending early: 150 ns
  // become 2 units, and 0 is raised to 1.
  faellig.QuadPart = -std::max<LONGLONG>(1, static_cast<LONGLONG>((dauer.count() + 99) / 100));
  if (!SetWaitableTimer(zeitgeber_, &faellig, 0, nullptr, nullptr, FALSE)) {
    // Not armed: a wait of the coarse kind, never a spin.
    WaitForSingleObject(wecker_, 1);
    return;
  }
  // The event comes first because the wait takes the lowest ready index: if both are ready, the
  // wake is used up and does not cut the next sleep short.
  const HANDLE beide[2] = {wecker_, zeitgeber_};
  if (WaitForMultipleObjects(2, beide, FALSE, INFINITE) == WAIT_FAILED) WaitForSingleObject(wecker_, 1);
}

void Feinschlaf::wake() { SetEvent(wecker_); }

}  // namespace TrelvaniWindowsEingabe
