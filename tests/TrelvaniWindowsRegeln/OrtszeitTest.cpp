/*
 * A moment and an offset from UTC in seconds are turned into clock text, in 24 hours for German
 * and 12 hours otherwise, independent of the machine's time zone.
 */
#include "TrelvaniWindowsRegeln/Namen/Ortszeit.h"

#include <gtest/gtest.h>

using namespace std::chrono;
namespace O = TrelvaniWindowsRegeln::Ortszeit;

TEST(Ortszeit, ClockTextInBothLanguages) {
  // 2026-12-17 18:05:30 UTC
  const system_clock::time_point t{seconds{1797530730}};
  struct Fall {
    std::int64_t versatz;
    bool deutsch;
    std::string text;
  };
  // 18 hours are still a valid offset; 19 hours and 100000 seconds are not and fall back to UTC,
  // "18:05".
  for (const auto& f : std::vector<Fall>{{3600, true, "19:05"},
                                         {3600, false, "7:05 PM"},
                                         {100000, true, "18:05"},
                                         {-18 * 3600, true, "00:05"},
                                         {-18 * 3600, false, "12:05 AM"},
                                         {6 * 3600, false, "12:05 AM"},
                                         {-6 * 3600, false, "12:05 PM"},
                                         {-19 * 3600, true, "18:05"}}) {
    EXPECT_EQ(O::uhrzeit(t, f.versatz, f.deutsch), f.text) << f.versatz << " " << f.deutsch;
  }
  // Before the epoch the day must be rounded down, or the time would be negative.
  EXPECT_EQ(O::uhrzeit(system_clock::time_point{seconds{-60}}, 0, true), "23:59");
}
