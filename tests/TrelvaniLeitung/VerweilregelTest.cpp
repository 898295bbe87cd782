#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TrelvaniLeitung/UDP/Verweilregel.h"

using TrelvaniLeitung::Verweilregel;

namespace {
constexpr std::uint64_t us = 1000;  // nanoseconds
}  // namespace

TEST(Verweilregel, LingersOnlyWhileBatchesFollowEachOtherClosely) {
  struct Stapel {
    std::uint64_t gespieltUs;
    std::uint64_t ersteUs;
    std::uint64_t verweiltUs;  // expected
  };
  struct Fall {
    const char* name;
    std::vector<Stapel> stapel;
  };
  const std::vector<Fall> faelle = {
      {"the first batch of all: no stream yet", {{5, 5, 0}}},
      {"1000 moves a second: every move wakes the main thread, which sleeps at once",
       {{0, 0, 0}, {1000, 1000, 0}, {2000, 2000, 0}, {3000, 3000, 0}}},
      {"8000 a second: from the second batch on it stays awake for the interval",
       {{0, 0, 0}, {125, 125, 250}, {375, 250, 250}, {625, 500, 250}}},
      {"a stream that stops: after a quiet spell the next move wakes at once",
       {{0, 0, 0}, {125, 125, 250}, {375, 250, 250}, {5000, 5000, 0}, {5100, 5100, 250}}},
      {"batches 2x the interval apart are no stream", {{0, 0, 0}, {500, 500, 0}, {999, 999, 250}}},
      {"a clock that went back counts as quiet", {{1000, 1000, 0}, {1100, 1100, 250}, {10, 10, 0}}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Verweilregel regel;
    for (std::size_t i = 0; i < fall.stapel.size(); ++i) {
      SCOPED_TRACE("batch " + std::to_string(i));
      const auto& s = fall.stapel[i];
      EXPECT_EQ(regel.gespielt(s.gespieltUs * us, s.ersteUs * us), s.verweiltUs * us);
    }
  }
}

TEST(Verweilregel, AMainThreadThatComesBackLateAgainAndAgainStopsLingering) {
  Verweilregel regel;
  std::uint64_t t = 0;
  regel.gespielt(t, t);
  // A batch right after the last one: the stream goes on, it lingers.
  const auto gleichDanach = [&] {
    t += 100 * us;
    return regel.gespielt(t, t);
  };
  // A batch whose move came while it lingered, played `spaet` after the moment.
  const auto nachDemMoment = [&](std::uint64_t spaet) {
    const std::uint64_t moment = t + Verweilregel::vorgabeAbstandNs;
    const std::uint64_t erste = t + 50 * us;
    t = moment + spaet;
    regel.gespielt(t, erste);
  };
  ASSERT_GT(gleichDanach(), 0u);
  // Late now and then, or only a little: it keeps lingering.
  for (int i = 0; i < 3 * Verweilregel::zuSpaetInFolge; ++i) {
    nachDemMoment(i % 2 == 0 ? 5 * Verweilregel::vorgabeAbstandNs : Verweilregel::vorgabeAbstandNs);
    ASSERT_GT(gleichDanach(), 0u) << i;
  }
  // Late every time (a batch that did not wait for a moment counts neither way).
  for (int i = 0; i + 1 < Verweilregel::zuSpaetInFolge; ++i) {
    nachDemMoment(2 * Verweilregel::vorgabeAbstandNs);
    ASSERT_GT(gleichDanach(), 0u) << i;
  }
  EXPECT_TRUE(regel.verweilt());
  nachDemMoment(2 * Verweilregel::vorgabeAbstandNs);
  EXPECT_FALSE(regel.verweilt());
  EXPECT_EQ(gleichDanach(), 0u);

  Verweilregel nie(0);
  EXPECT_EQ(nie.gespielt(0, 0), 0u);
  EXPECT_EQ(nie.gespielt(100, 100), 0u);
}
