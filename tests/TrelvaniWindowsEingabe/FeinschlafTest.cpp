// The main thread's precise sleep while it lingers.
#include "TrelvaniWindowsEingabe/Faden/Feinschlaf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using TrelvaniWindowsEingabe::Feinschlaf;

// A sleep ends after its time or when woken, also by a wake that came
// before it began; one wake ends one sleep.
TEST(Feinschlaf, EndsAfterItsTimeOrWhenWoken) {
  const auto schlaf = Feinschlaf::erzeuge();
  if (!schlaf) GTEST_SKIP() << "this system has no high-resolution timer";
  schlaf->sleepFor(100us);
  schlaf->wake();
  schlaf->sleepFor(1h);  // woken before
  std::thread wecker([&] { schlaf->wake(); });
  schlaf->sleepFor(1h);  // woken while it sleeps, or before
  wecker.join();
  schlaf->sleepFor(0ns);
}
