#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TrelvaniLeitung/UDP/Scheibenregel.h"

using TrelvaniLeitung::Scheibenregel;

namespace {
constexpr std::uint64_t ms = 1'000'000;  // nanoseconds
}  // namespace

// Moves played one after another, each with whether a timer is due then:
// the queue is asked only once a slice has run out, a due timer stops the
// batch until its turn, and nothing due begins the next slice at once.
TEST(Scheibenregel, AsksForDueTimersOncePerSliceAndGivesWayOnlyToOne) {
  struct Zug {
    std::uint64_t jetztMs;
    bool faellig;   // a timer is due at that moment
    bool gefragt;   // expected: the queue was asked
    bool gespielt;  // expected
  };
  struct Fall {
    const char* name;
    std::vector<Zug> zuege;
    std::uint64_t weiterMs = 0;  // when the rest's turn came, after the last move; 0: none
    std::vector<Zug> danach;
  };
  const std::vector<Fall> faelle = {
      {"within a slice nothing is asked, even with a timer due",
       {{100, true, true, false}},  // the first move of all: the slice of time 0 has run out long ago
       100,
       {{100, true, false, true}, {101, true, false, true}, {103, true, false, true}}},
      {"a slice run out with nothing due: the next begins at once",
       {{10, false, true, true}, {13, true, false, true}, {14, false, true, true}, {17, true, false, true}}},
      {"a timer due at the end of the slice stops the batch until its turn",
       {{10, false, true, true}, {12, true, false, true}, {14, true, true, false}, {15, true, true, false}},
       20,
       {{20, false, false, true}, {23, true, false, true}, {24, true, true, false}}},
      {"a clock that went back counts as a slice run out", {{10, false, true, true}, {5, true, true, false}, {6, false, true, true}}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    Scheibenregel regel(4 * ms);
    const auto pruefe = [&](const std::vector<Zug>& zuege) {
      for (std::size_t i = 0; i < zuege.size(); ++i) {
        SCOPED_TRACE("move " + std::to_string(i));
        const auto& z = zuege[i];
        bool gefragt = false;
        EXPECT_EQ(regel.spielt(z.jetztMs * ms, [&] {
          gefragt = true;
          return z.faellig;
        }), z.gespielt);
        EXPECT_EQ(gefragt, z.gefragt);
      }
    };
    pruefe(fall.zuege);
    if (fall.weiterMs != 0) regel.weiter(fall.weiterMs * ms);
    pruefe(fall.danach);
  }
}
