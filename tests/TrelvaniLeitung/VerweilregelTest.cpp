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
    std::uint64_t bisUs;  // expected: until when it stays awake; 0: not
  };
  struct Fall {
    const char* name;
    std::vector<Stapel> stapel;
  };
  // It stays awake until 200 us after the batch began: 250 us, the bound,
  // less the 50 us that the main thread may come back late.
  const std::vector<Fall> faelle = {
      {"the first batch of all: no stream yet", {{5, 5, 0}}},
      {"1000 moves a second: every move wakes the main thread, which sleeps at once",
       {{0, 0, 0}, {1000, 1000, 0}, {2000, 2000, 0}, {3000, 3000, 0}}},
      {"8000 a second: from the second batch on it stays awake",
       {{0, 0, 0}, {125, 125, 325}, {330, 130, 530}, {535, 335, 735}}},
      {"a stream that stops: after a quiet spell the next move wakes at once",
       {{0, 0, 0}, {125, 125, 325}, {330, 250, 530}, {5000, 5000, 0}, {5100, 5100, 5300}}},
      {"batches 2x the interval apart are no stream", {{0, 0, 0}, {500, 500, 0}, {999, 999, 1199}}},
      {"a clock that went back counts as quiet", {{1000, 1000, 0}, {1100, 1100, 1300}, {10, 10, 0}}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Verweilregel regel;
    for (std::size_t i = 0; i < fall.stapel.size(); ++i) {
      SCOPED_TRACE("batch " + std::to_string(i));
      const auto& s = fall.stapel[i];
      EXPECT_EQ(regel.gespielt(s.gespieltUs * us, s.ersteUs * us), s.bisUs * us);
    }
  }
  EXPECT_EQ(Verweilregel(0).gespielt(0, 0), 0u);
  Verweilregel nie(0);
  nie.gespielt(0, 0);
  EXPECT_EQ(nie.gespielt(100, 100), 0u);
  EXPECT_FALSE(nie.verweilt());
  EXPECT_FALSE(Verweilregel(50 * us, 50 * us).verweilt()) << "no time left to linger";
}

// A batch that waited for the linger's end counts as late once it began
// more than the margin after it: past that its first move may have waited
// longer than the bound. Late in so many batches in a row, it stops
// lingering.
TEST(Verweilregel, AMainThreadThatComesBackLateAgainAndAgainStopsLingering) {
  const std::uint64_t abstand = Verweilregel::vorgabeAbstandNs, spielraum = Verweilregel::vorgabeSpielraumNs;
  struct Fall {
    const char* name;
    std::uint64_t spaet;  // after the linger's end
    bool zuSpaet;
  };
  const std::vector<Fall> faelle = {
      {"at the end", 0, false},
      {"within the margin", spielraum, false},
      {"just past the margin", spielraum + 1, true},
      {"the bound late", abstand, true},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Verweilregel regel;
    std::uint64_t t = 0;
    regel.gespielt(t, t);
    t += 100 * us;
    std::uint64_t bis = regel.gespielt(t, t);
    ASSERT_GT(bis, 0u);
    for (int i = 0; i < 3 * Verweilregel::zuSpaetInFolge && regel.verweilt(); ++i) {
      // A move right after the batch began, taken `spaet` after the linger's end.
      const std::uint64_t erste = t + 1;
      t = bis + fall.spaet;
      if (!fall.zuSpaet) {
        EXPECT_LE(t - erste, abstand) << "on time keeps the bound";
      }
      bis = regel.gespielt(t, erste);
      if (fall.zuSpaet && i + 1 < Verweilregel::zuSpaetInFolge) {
        ASSERT_TRUE(regel.verweilt()) << i;
      }
      if (!regel.verweilt()) break;
      ASSERT_GT(bis, 0u) << i;
    }
    EXPECT_EQ(regel.verweilt(), !fall.zuSpaet);
  }

  // Late now and then: it keeps lingering; a batch that did not wait for
  // the end counts neither way.
  Verweilregel regel;
  std::uint64_t t = 0;
  regel.gespielt(t, t);
  t += 100 * us;
  std::uint64_t bis = regel.gespielt(t, t);
  for (int i = 0; i < 3 * Verweilregel::zuSpaetInFolge; ++i) {
    const std::uint64_t erste = t + 1;
    t = bis + (i % 2 == 0 ? 5 * abstand : spielraum);
    regel.gespielt(t, erste);
    t += 100 * us;
    bis = regel.gespielt(t, t);  // its move came after the linger's end
    ASSERT_GT(bis, 0u) << i;
  }
  EXPECT_TRUE(regel.verweilt());
}
