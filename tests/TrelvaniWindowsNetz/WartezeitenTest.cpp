/*
 * Feeds waits given in nanoseconds into the statistics and reads back the 99th percentile in whole
 * milliseconds and the longest wait as an exact value.
 */
#include "TrelvaniWindowsNetz/Prozess/Wartezeiten.h"

#include <gtest/gtest.h>

namespace {

using TrelvaniWindowsNetz::Wartezeiten;

TEST(Wartezeiten, NinetyNinthPercentileIsTheUpperEndOfItsMillisecond) {
  const struct {
    const char* fall;
    std::int64_t schnell, langsam;  // moves that waited 1.5 ms and 500 ms
    // Rank 99 of 100 decides: with 99 fast waits it is still 1.5 ms and gives 2, with 98 it is 500
    // ms, which already belongs to the millisecond ending at 501.
    std::int64_t p99;
  } faelle[] = {
      {"nothing noted", 0, 0, 0},
      {"one slow move in a hundred is the 1 %", 99, 1, 2},
      {"two in a hundred are not", 98, 2, 501},
      {"all slow", 0, 5, 501},
  };
  for (const auto& f : faelle) {
    Wartezeiten w;
    w.merke(1'500'000, f.schnell);
    w.merke(500'000'000, f.langsam);
    EXPECT_EQ(w.perzentil99Ms(), f.p99) << f.fall;
    EXPECT_DOUBLE_EQ(w.laengsteMs(), f.langsam ? 500.0 : (f.schnell ? 1.5 : 0.0)) << f.fall;
  }
}

TEST(Wartezeiten, AWaitPastTheLastBinCountsThereAndAFreshLookStartsOver) {
  Wartezeiten w;
  w.merke(7'000'000'000);
  EXPECT_EQ(w.perzentil99Ms(), 1001);
  EXPECT_DOUBLE_EQ(w.laengsteMs(), 7000.0);
  w.neu();
  EXPECT_EQ(w.anzahl(), 0);
  EXPECT_EQ(w.perzentil99Ms(), 0);
}

}  // namespace
