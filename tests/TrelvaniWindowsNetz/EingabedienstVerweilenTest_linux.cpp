// Whether the input service lets the main thread linger: only with a
// high-resolution timer (the stand-in refuses one on request).
#include <gtest/gtest.h>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniWindowsNetz/Prozess/Eingabedienst.h"

using TrelvaniWindowsNetz::Eingabedienst;

TEST(EingabedienstVerweilen, WithoutAHighResolutionTimerItNeverLingersAndSaysSoAtStart) {
  for (const bool grob : {false, true}) {
    SCOPED_TRACE(grob ? "no high-resolution timer" : "a high-resolution timer");
    // Both passes set the variable, so a value inherited from the test's environment cannot decide
    // the result. It has to stand before the service starts.
    const TestSupport::Umgebung zeitgeber{"TRELVANI_ERSATZ_GROBER_ZEITGEBER", grob ? "1" : "0"};
    TestSupport::Protokollrekorder mitschrift{TestSupport::Protokollrekorder::prozessprotokoll};
    Trelvani::MainQueueTestDriver treiber;
    auto dienst = Eingabedienst::erzeuge(treiber.queue, {});
    dienst->starte({});
    EXPECT_EQ(treiber.queue.sleepsPrecisely(), !grob);
    const auto verweilen = mitschrift.mitPraefix("udp.linger");
    if (grob) {
      // Stops the test here if the line is absent, since front() on an empty result would be
      // undefined.
      ASSERT_EQ(verweilen.size(), 1u);
      EXPECT_EQ(verweilen.front().felder, (Trelvani::Fields{{"state", "off"}, {"why", "no-precise-timer"}}));
    } else {
      EXPECT_TRUE(verweilen.empty());
    }
  }
}
