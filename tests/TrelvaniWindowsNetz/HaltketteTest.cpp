#include "TrelvaniWindowsNetz/Prozess/Haltekette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Endfolge = TrelvaniWindowsNetz::Endfolge;
using TrelvaniWindowsNetz::Halt;
using TrelvaniWindowsNetz::Haltekette;
using Endfolge::Dienst;
using V = std::vector<std::string>;

// Four keys standing for any four services, with their words.
constexpr Dienst a = Endfolge::kopplung, b = Endfolge::zwischenablage, c = Endfolge::mithoerer,
                 d = Endfolge::bildschirmwache;
const std::string A{Endfolge::name(a)}, B{Endfolge::name(b)}, C{Endfolge::name(c)}, D{Endfolge::name(d)};

Halt merkt(Dienst dienst, V& gestoppt) {
  return Halt(dienst, [&gestoppt, dienst] { gestoppt.emplace_back(Endfolge::name(dienst)); });
}

TEST(Haltekette, StopsInReverseOfStartOnceEach) {
  V gestoppt;
  {
    Haltekette kette;
    for (Dienst n : {a, b, c}) kette.nimm(merkt(n, gestoppt));
    EXPECT_EQ(kette.namen(), (V{A, B, C}));
    kette.halteAlle();
    EXPECT_EQ(gestoppt, (V{C, B, A}));
    EXPECT_TRUE(kette.namen().empty());
  }  // the destructor finds nothing left to stop
  EXPECT_EQ(gestoppt.size(), 3u);
}

TEST(Haltekette, AMovedOrReassignedHaltStopsOnlyOnce) {
  int x = 0, y = 0;
  {
    Halt erster(a, [&x] { ++x; });
    Halt zweiter(std::move(erster));
    EXPECT_FALSE(erster.offen());
    zweiter = Halt(b, [&y] { ++y; });  // the one it held stops now
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
  }
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
}

TEST(Haltekette, AStopThatStartsAnotherLeavesItForTheNextRound) {
  // A stop may hand the chain a late-started service (a retry that came
  // back); halteAlle stops that one too.
  Haltekette kette;
  V gestoppt;
  kette.nimm(merkt(a, gestoppt));
  kette.nimm(Halt(b, [&] {
    gestoppt.emplace_back(B);
    kette.nimm(merkt(c, gestoppt));
  }));
  kette.halteAlle();
  EXPECT_EQ(gestoppt, (V{B, C, A}));
}

TEST(Haltekette, ANamedStopRunsAheadOnceAndTheRestKeepTheirOrder) {
  using G = Haltekette::Gehalten;
  V gestoppt;
  Haltekette kette;
  for (Dienst n : {a, b, c, d}) kette.nimm(merkt(n, gestoppt));
  kette.nimm(Halt());  // a service that did not start: nothing to hold
  EXPECT_EQ(kette.halte(b), G::ja);
  EXPECT_EQ(kette.halte(b), G::fehlt);
  EXPECT_EQ(kette.halte(Endfolge::werbung), G::fehlt);
  EXPECT_EQ(kette.namen(), (V{A, C, D}));
  kette.halteAlle();
  EXPECT_EQ(gestoppt, (V{B, D, C, A}));
  EXPECT_EQ(kette.gelaufen(), gestoppt);  // the chain's record of what it ran
}

}  // namespace
