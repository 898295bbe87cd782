/*
 * Drives a Weckregel by hand through moves arriving, timed waits ending and the main thread taking
 * a batch, and checks when it asks for a wake. The first test runs tables of steps and compares,
 * after each one, the returned wake and the deadline still owed. The second feeds it waits that
 * end late until it gives up holding. No real time passes: every moment is a number passed in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TrelvaniLeitung/UDP/Weckregel.h"

using TrelvaniLeitung::Weckregel;

namespace {

// One step of the receive thread: a move at `us` (starting a batch or
// joining the waiting one), the timed wait ending at `us`, or the main
// thread taking the batch.
struct Schritt {
  enum Art { neu, dazu, frist, genommen } art;
  std::uint64_t us;
  bool wecktErwartet;
  std::uint64_t fristDanachUs;  // 0: none owed
};

constexpr std::uint64_t us = 1000;  // nanoseconds

}  // namespace

TEST(Weckregel, WakesAtOnceAfterQuietAndHoldsAStreamsWakesForAtMostTheInterval) {
  struct Fall {
    const char* name;
    std::vector<Schritt> schritte;
  };
  // The numbers follow from a 250 us interval. A batch begun sooner than that after the last wake
  // is held until its own start plus 250: a wake at 375 and a batch at 500 give 750. At exactly
  // 250 after the wake, as with 1000 and 1250, it counts as quiet and wakes at once.
  const std::vector<Fall> faelle = {
      {"the first move of all wakes at once", {{Schritt::neu, 5, true, 0}}},
      {"moves far apart each wake at once",
       {{Schritt::neu, 0, true, 0}, {Schritt::genommen, 5, false, 0}, {Schritt::neu, 1000, true, 0},
        {Schritt::genommen, 1005, false, 0}, {Schritt::neu, 1250, true, 0}}},
      {"8000 a second: a batch soon after a wake waits for the next moves, then wakes by its moment",
       {{Schritt::neu, 0, true, 0}, {Schritt::genommen, 5, false, 0},
        {Schritt::neu, 125, false, 375}, {Schritt::dazu, 250, false, 375},
        {Schritt::dazu, 375, true, 0}, {Schritt::genommen, 380, false, 0},
        {Schritt::neu, 500, false, 750}, {Schritt::dazu, 625, false, 750}}},
      {"no move follows: the receive thread's wait ends at the moment and wakes",
       {{Schritt::neu, 0, true, 0}, {Schritt::genommen, 5, false, 0}, {Schritt::neu, 100, false, 350},
        {Schritt::frist, 349, false, 350}, {Schritt::frist, 350, true, 0}, {Schritt::frist, 400, false, 0}}},
      {"the main thread took the batch (woken for a key): nothing is owed",
       {{Schritt::neu, 0, true, 0}, {Schritt::genommen, 5, false, 0}, {Schritt::neu, 100, false, 350},
        {Schritt::genommen, 200, false, 0}, {Schritt::frist, 350, false, 0}, {Schritt::neu, 360, true, 0}}},
      {"a move joining a batch already woken wakes nothing more",
       {{Schritt::neu, 0, true, 0}, {Schritt::dazu, 50, false, 0}, {Schritt::dazu, 400, false, 0}}},
      {"a clock that went back counts as quiet",
       {{Schritt::neu, 1000, true, 0}, {Schritt::genommen, 1001, false, 0}, {Schritt::neu, 10, true, 0}}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Weckregel regel;
    for (std::size_t i = 0; i < fall.schritte.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const auto& s = fall.schritte[i];
      bool weckt = false;
      switch (s.art) {
        case Schritt::neu: weckt = regel.gelegt(s.us * us, true); break;
        case Schritt::dazu: weckt = regel.gelegt(s.us * us, false); break;
        case Schritt::frist: weckt = regel.fristVorbei(s.us * us); break;
        case Schritt::genommen: regel.genommen(); break;
      }
      EXPECT_EQ(weckt, s.wecktErwartet);
      EXPECT_EQ(regel.frist(), s.fristDanachUs * us);
    }
  }
}

TEST(Weckregel, TimedWaitsThatComeLateAgainAndAgainEndTheHolding) {
  Weckregel regel;
  std::uint64_t t = 0;
  regel.gelegt(t, true);
  // One held batch whose timed wait ends `spaet` after its moment. The batch starts 100 us after
  // the previous wake, inside the interval, so it must be held; t then moves on to the late wake,
  // from which the next call counts.
  const auto spaeteFrist = [&](std::uint64_t spaet) {
    regel.genommen();
    t += 100 * us;
    EXPECT_FALSE(regel.gelegt(t, true));  // held
    const std::uint64_t moment = regel.frist();
    t = moment + spaet;
    EXPECT_TRUE(regel.fristVorbei(t));
    EXPECT_EQ(regel.zuletztSpaetNs(), spaet);
  };
  // Late now and then, or only a little: it keeps holding.
  for (int i = 0; i < 3 * Weckregel::zuSpaetInFolge; ++i) spaeteFrist(i % 2 == 0 ? 5 * Weckregel::spaetGrenzeNs : 20 * us);
  // The run of late waits must start from zero, so the mix above has to end on a 20 us step. Its
  // last i is 3 * zuSpaetInFolge - 1, which is odd only while that constant is even.
  for (int i = 0; i < Weckregel::zuSpaetInFolge - 1; ++i) spaeteFrist(2 * Weckregel::spaetGrenzeNs);
  EXPECT_TRUE(regel.haelt());
  spaeteFrist(2 * Weckregel::spaetGrenzeNs);
  EXPECT_FALSE(regel.haelt());
  // From now on every batch wakes at once.
  regel.genommen();
  EXPECT_TRUE(regel.gelegt(t + us, true));
  EXPECT_EQ(regel.frist(), 0u);

  // With an interval of 0 nothing is held: even a batch 1 ns after the last wake wakes.
  Weckregel nie(0);
  EXPECT_TRUE(nie.gelegt(0, true));
  nie.genommen();
  EXPECT_TRUE(nie.gelegt(1, true));
}
