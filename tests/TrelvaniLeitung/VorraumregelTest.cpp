#include "TrelvaniLeitung/Transport/Vorraumregel.h"

#include <gtest/gtest.h>

#include <vector>

using TrelvaniLeitung::Vorraumregel;
using Nummern = std::vector<Vorraumregel::Nummer>;

// Three places, two per source, two seconds for the first record.
TEST(Vorraumregel, NewestGetsInOldestMakesWaySourcesKeepTheirShare) {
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
  const Vorraumregel::Aufnahme nein{};
  const auto ja = [](Vorraumregel::Nummer n, std::optional<Vorraumregel::Nummer> weg = std::nullopt) {
    return Vorraumregel::Aufnahme{true, n, weg};
  };
  const std::vector<Schritt> schritte = {
      {auf, "a", 0.0, ja(1), 0, {}, 1},
      {auf, "a", 0.1, ja(2), 0, {}, 2},
      {auf, "a", 0.2, nein, 0, {}, 2},      // a holds its share
      {auf, "b", 0.3, ja(3), 0, {}, 3},
      {auf, "c", 0.4, ja(4, 1), 0, {}, 3},  // full: the oldest makes way
      {auf, "a", 0.5, ja(5, 2), 0, {}, 3},  // a has one place left after #1 went
      {auf, "c", 0.6, ja(6, 3), 0, {}, 3},
      {auf, "c", 0.7, nein, 0, {}, 3},      // full, but c holds its share: nobody makes way
      {geht, "", 0, {}, 4, {}, 2},          // c's first record came
      {geht, "", 0, {}, 4, {}, 2},          // a second time changes nothing
      {geht, "", 0, {}, 99, {}, 2},         // nor does an unknown place
      {ab, "", 2.49, {}, 0, {}, 2},
      {ab, "", 2.5, {}, 0, {5}, 1},         // #5 came at 0.5
      {auf, "a", 2.6, ja(7), 0, {}, 2},
      {ab, "", 9.0, {}, 0, {6, 7}, 0},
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
