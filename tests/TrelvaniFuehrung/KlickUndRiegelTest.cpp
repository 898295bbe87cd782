// Multi-click counting and the drag latch.
#include <gtest/gtest.h>

#include "TrelvaniFuehrung/Klickzaehler.h"
#include "TrelvaniFuehrung/Ziehriegel.h"

namespace {

using namespace TrelvaniFuehrung;

// Checks two small state machines that are driven by button numbers and time stamps. Klickzaehler
// compares each press with the one before it and returns the click count with the time gap.
// Ziehriegel holds back drag moves that arrive before their button press, and its calls return the
// moves to play now, in the order they came in. A time of 0 means that no stamp is known, and both
// treat it as a case of its own.
TEST(Klickzaehler, CountsWithinWindowAndTolerance) {
  struct Druck {
    std::uint8_t knopf;
    double x, y;
    std::uint64_t zeit;
    Klickergebnis erwartet;
  };
  // The window of 500 runs from the previous press, not from the first: 1799 is 799 after the
  // start but 499 after the second press, so it counts as 3. The gap is returned even when the
  // count restarts, as with 105 against 100 or another button. It is empty when either stamp is 0
  // or the time runs backwards.
  const std::vector<std::vector<Druck>> folgen = {
      {{0, 100, 100, 1000, {1, std::nullopt}},
       {0, 103, 100, 1300, {2, 300}},
       {0, 103, 100, 1799, {3, 499}},
       {0, 103, 100, 2299, {1, 500}}},  // exactly the window restarts
      {{0, 100, 100, 1000, {1, std::nullopt}}, {0, 105, 100, 1100, {1, 100}}},  // exactly the tolerance
      {{0, 100, 100, 0, {1, std::nullopt}}, {0, 100, 100, 50, {1, std::nullopt}}},  // no time
      {{0, 100, 100, 1000, {1, std::nullopt}}, {1, 100, 100, 1100, {1, 100}}},  // another button
      {{0, 100, 100, 1000, {1, std::nullopt}}, {0, 100, 100, 900, {1, std::nullopt}}},  // earlier stamp
  };
  for (const auto& folge : folgen) {
    Klickzaehler k;
    for (const auto& d : folge) EXPECT_EQ(k.druecke(d.knopf, d.x, d.y, d.zeit), d.erwartet) << d.zeit;
  }
}

TEST(Ziehriegel, DragBeforeItsPressWaitsForThePress) {
  Ziehriegel r;
  EXPECT_TRUE(r.ziehen(0, 5, 1, 1000).empty());
  EXPECT_TRUE(r.ziehen(0, 6, 2, 1010).empty());
  EXPECT_EQ(r.wartet(), 2);
  EXPECT_EQ(r.knopf(0, true, 1011), (std::vector<Zug>{{5, 1}, {6, 2}}));
  EXPECT_EQ(r.ziehen(0, 7, 0, 1020), (std::vector<Zug>{{7, 0}}));  // button down: passes
  // This is a running total, so it keeps its value after the held moves have been handed out.
  EXPECT_EQ(r.zurueckgehalten(), 2);
}

TEST(Ziehriegel, TimedOutMovesLeaveAsPlainMovesAndTheButtonThenPasses) {
  Ziehriegel r;
  r.ziehen(0, 1, 0, 1000);
  r.ziehen(0, 2, 0, 1100);
  EXPECT_TRUE(r.verfallene(1120).empty());  // 120 is not older than 120
  // The oldest move decides for all of them: the one from 1000 is 121 old, and the one from 1100
  // leaves with it at an age of only 21. Holding it back would let later moves overtake it.
  EXPECT_EQ(r.verfallene(1121), (std::vector<Zug>{{1, 0}, {2, 0}}));
  EXPECT_EQ(r.ziehen(0, 3, 0, 1130), (std::vector<Zug>{{3, 0}}));
  r.knopf(0, false, 1140);  // the next button event ends the pass
  EXPECT_TRUE(r.ziehen(0, 4, 0, 1150).empty());
}

// A drag stamped no later than the release at 1000 still belongs to the drag and passes; one
// stamped 1001 is held.
TEST(Ziehriegel, ReleaseStampDecidesAndLimitsFlush) {
  Ziehriegel r;
  r.knopf(0, true, 900);
  r.knopf(0, false, 1000);
  EXPECT_EQ(r.ziehen(0, 1, 1, 1000), (std::vector<Zug>{{1, 1}}));
  EXPECT_TRUE(r.ziehen(0, 1, 1, 1001).empty());
  EXPECT_EQ(r.ziehen(1, 9, 9, 0), (std::vector<Zug>{{1, 1}, {9, 9}}));  // no time: never held, flushes

  Ziehriegel voll;
  for (int i = 0; i < 200; ++i) voll.ziehen(2, i, 0, 5000);
  EXPECT_EQ(voll.wartet(), 200);
  const auto alle = voll.ziehen(2, 999, 0, 5000);
  // The move that meets the full queue of 200 pushes it out and leaves last, giving 201 moves in
  // order.
  ASSERT_EQ(alle.size(), 201u);
  EXPECT_EQ(alle.front(), (Zug{0, 0}));
  EXPECT_EQ(alle.back(), (Zug{999, 0}));
  voll.ziehen(2, 1, 0, 5000);
  voll.vergiss();
  EXPECT_EQ(voll.wartet(), 0);
  // Forgetting drops the waiting moves but leaves the total alone.
  EXPECT_EQ(voll.zurueckgehalten(), 201);
}

}  // namespace
