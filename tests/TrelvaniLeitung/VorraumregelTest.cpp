#include "TrelvaniLeitung/Transport/Vorraumregel.h"

#include <gtest/gtest.h>

#include <vector>

using TrelvaniLeitung::Vorraumregel;
using Nummern = std::vector<Vorraumregel::Nummer>;

// Three places, two per source, two seconds for the first record.
TEST(Vorraumregel, NewestGetsInOldestMakesWayWithinTheRoomOrItsSourcesShare) {
  Vorraumregel r(3, 2, 2.0);
  enum Art { auf, geht, ab };
  struct Schritt {
    Art art;
    const char* quelle;  // auf
    double jetzt;        // auf, ab
    Vorraumregel::Aufnahme aufnahme;  // auf
    Vorraumregel::Nummer nummer;      // geht
    Nummern abgelaufen;               // ab
    int wartend;
  };
  const auto ja = [](Vorraumregel::Nummer n, std::optional<Vorraumregel::Nummer> weg = std::nullopt) {
    return Vorraumregel::Aufnahme{true, n, weg, false};
  };
  const auto imAnteil = [](Vorraumregel::Nummer n, Vorraumregel::Nummer weg) {
    return Vorraumregel::Aufnahme{true, n, weg, true};
  };
  const std::vector<Schritt> schritte = {
      {auf, "a", 0.0, ja(1), 0, {}, 1},
      {auf, "a", 0.1, ja(2), 0, {}, 2},
      {auf, "a", 0.2, imAnteil(3, 1), 0, {}, 2},  // a holds its share: its oldest makes way
      {auf, "b", 0.3, ja(4), 0, {}, 3},
      {auf, "c", 0.4, ja(5, 2), 0, {}, 3},  // full: the oldest makes way
      {auf, "a", 0.5, ja(6, 3), 0, {}, 3},  // a has one place left after #2 went; #3 is the oldest
      {auf, "c", 0.6, ja(7, 4), 0, {}, 3},
      {auf, "c", 0.7, imAnteil(8, 5), 0, {}, 3},  // full, and c holds its share: c's oldest, not a's
      {geht, "", 0, {}, 7, {}, 2},                // c's record came
      {geht, "", 0, {}, 7, {}, 2},                // a second time changes nothing
      {geht, "", 0, {}, 99, {}, 2},               // nor does an unknown place
      {geht, "", 0, {}, 5, {}, 2},                // nor does one that made way
      {ab, "", 2.49, {}, 0, {}, 2},
      {ab, "", 2.5, {}, 0, {6}, 1},  // #6 came at 0.5
      {auf, "a", 2.6, ja(9), 0, {}, 2},
      {ab, "", 9.0, {}, 0, {8, 9}, 0},
  };
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    const auto& s = schritte[i];
    switch (s.art) {
      case auf: EXPECT_EQ(r.nimmAuf(s.quelle, s.jetzt), s.aufnahme) << i; break;
      case geht: r.geht(s.nummer); break;
      case ab: EXPECT_EQ(r.abgelaufen(s.jetzt), s.abgelaufen) << i; break;
    }
    EXPECT_EQ(r.wartend(), s.wartend) << i;
  }
  EXPECT_EQ(r.wartend("c"), 0);
  EXPECT_FALSE(r.naechsteFrist());
  EXPECT_FALSE(Vorraumregel(0, 2, 2.0).nimmAuf("a", 0.0).ja);
}

// Every device of a home shares one IPv6 /64: a neighbour that keeps its
// share full cannot keep out a newcomer of the same /64 (a first pairing, a
// new privacy address), nor one of another network.
TEST(Vorraumregel, ANeighbourInTheSameSlash64CannotKeepANewcomerOut) {
  Vorraumregel r(256, 8, 2.0);
  std::vector<Vorraumregel::Nummer> nachbar;
  for (int i = 0; i < 8; ++i) nachbar.push_back(r.nimmAuf("2001:db8:aa:1::" + std::to_string(100 + i), 0.01 * i).nummer);
  struct Fall {
    const char* quelle;
    bool eigen;
    bool nachbarWeicht;  // the neighbour's oldest place makes way
    int netzWartend;
  };
  std::size_t aeltester = 0;
  for (const auto& f : std::vector<Fall>{
           {"2001:db8:aa:1:5c3e:91ff:fe12:3456", false, true, 8},  // the newcomer: the neighbour's oldest goes
           {"2001:db8:aa:1::100", false, true, 8},                 // the neighbour again: its own next-oldest
           {"2001:db8:aa:2::1", false, false, 1},        // another /64 holds its own share
           {"2001:db8:aa:1::10", true, false, 1},        // a trusted address: a share of its own
       }) {
    const auto a = r.nimmAuf(f.quelle, 1.0, f.eigen);
    ASSERT_TRUE(a.ja) << f.quelle;
    if (f.nachbarWeicht) {
      EXPECT_EQ(a.verdraengt, nachbar[aeltester++]) << f.quelle;
      EXPECT_TRUE(a.imAnteil) << f.quelle;
    } else {
      EXPECT_EQ(a.verdraengt, std::nullopt) << f.quelle;
    }
    if (!f.eigen) {
      EXPECT_EQ(r.wartend(f.quelle), f.netzWartend) << f.quelle;
    }
  }
  EXPECT_EQ(r.wartend(), 10);
}

TEST(Vorraumregel, NextDeadlineIsTheOldestPlaces) {
  Vorraumregel r(4, 4, 2.0);
  r.nimmAuf("a", 1.0);
  const auto zweite = r.nimmAuf("b", 1.5);
  EXPECT_EQ(r.naechsteFrist(), 3.0);
  r.geht(1);
  EXPECT_EQ(r.naechsteFrist(), 3.5);
  EXPECT_EQ(r.wartend("a"), 0);
  EXPECT_EQ(r.wartend("b"), 1);
  r.geht(zweite.nummer);
  EXPECT_FALSE(r.naechsteFrist());
}

// When the client starts into a flood's backlog, the room fills within
// moments; a paired host's connection that waits for its first record must
// not be the oldest that makes way. The others' oldest does, and only a room
// of nothing but trusted addresses' places lets one of them go.
TEST(Vorraumregel, ATrustedAddressesPlaceMakesWayInTheFullRoomOnlyWhenNoOtherIsLeft) {
  Vorraumregel r(3, 8, 2.0);
  struct Schritt {
    const char* quelle;
    bool eigen;
    std::optional<Vorraumregel::Nummer> verdraengt;
  };
  const std::vector<Schritt> schritte = {
      {"127.0.0.1", true, std::nullopt},   // #1, the host
      {"127.0.0.2", false, std::nullopt},  // #2
      {"127.0.0.3", false, std::nullopt},  // #3
      {"127.0.0.4", false, 2},             // #4: the oldest of the others, not the host
      {"127.0.0.5", false, 3},             // #5
      {"127.0.0.9", true, 4},              // #6, another trusted address
      {"127.0.0.1", true, 5},              // #7
      {"127.0.0.6", false, 1},             // #8: only trusted places left, the oldest goes
  };
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    const auto& s = schritte[i];
    const auto a = r.nimmAuf(s.quelle, 0.1 * static_cast<double>(i), s.eigen);
    EXPECT_TRUE(a.ja) << i;
    EXPECT_EQ(a.nummer, i + 1) << i;
    EXPECT_EQ(a.verdraengt, s.verdraengt) << i;
    EXPECT_FALSE(a.imAnteil) << i;
  }
  EXPECT_EQ(r.wartend(), 3);
  EXPECT_EQ(r.abgelaufen(9.0), (Nummern{6, 7, 8}));
}
