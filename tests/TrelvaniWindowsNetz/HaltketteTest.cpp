#include "TrelvaniWindowsNetz/Prozess/Haltekette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TrelvaniWindowsNetz::Halt;
using TrelvaniWindowsNetz::Haltekette;

TEST(Haltekette, StopsInReverseOfStartOnceEach) {
  std::vector<std::string> gestoppt;
  {
    Haltekette kette;
    for (const char* n : {"a", "b", "c"}) kette.nimm(Halt(n, [&gestoppt, n] { gestoppt.emplace_back(n); }));
    EXPECT_EQ(kette.namen(), (std::vector<std::string>{"a", "b", "c"}));
    kette.halteAlle();
    EXPECT_EQ(gestoppt, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_TRUE(kette.namen().empty());
  }  // the destructor finds nothing left to stop
  EXPECT_EQ(gestoppt.size(), 3u);
}

TEST(Haltekette, AMovedOrReassignedHaltStopsOnlyOnce) {
  int a = 0, b = 0;
  {
    Halt erster("a", [&a] { ++a; });
    Halt zweiter(std::move(erster));
    EXPECT_FALSE(erster.offen());
    zweiter = Halt("b", [&b] { ++b; });  // the one it held stops now
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
  }
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST(Haltekette, AStopThatStartsAnotherLeavesItForTheNextRound) {
  // A stop may hand the chain a late-started service (a retry that came
  // back); halteAlle stops that one too.
  Haltekette kette;
  std::vector<std::string> gestoppt;
  kette.nimm(Halt("a", [&] { gestoppt.emplace_back("a"); }));
  kette.nimm(Halt("b", [&] {
    gestoppt.emplace_back("b");
    kette.nimm(Halt("spaet", [&] { gestoppt.emplace_back("spaet"); }));
  }));
  kette.halteAlle();
  EXPECT_EQ(gestoppt, (std::vector<std::string>{"b", "spaet", "a"}));
}

TEST(Haltekette, ANamedStopRunsAheadOnceAndTheRestKeepTheirOrder) {
  std::vector<std::string> gestoppt;
  Haltekette kette;
  for (const char* n : {"a", "b", "c", "d"}) kette.nimm(Halt(n, [&gestoppt, n] { gestoppt.emplace_back(n); }));
  EXPECT_TRUE(kette.halte("b"));
  EXPECT_FALSE(kette.halte("b"));
  EXPECT_FALSE(kette.halte("x"));
  EXPECT_EQ(kette.namen(), (std::vector<std::string>{"a", "c", "d"}));
  kette.halteAlle();
  EXPECT_EQ(gestoppt, (std::vector<std::string>{"b", "d", "c", "a"}));
  EXPECT_EQ(kette.gelaufen(), gestoppt);  // the chain's record of what it ran
}

}  // namespace
