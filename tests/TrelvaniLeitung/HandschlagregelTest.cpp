#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TrelvaniLeitung::Handschlagregel;
using U = Handschlagregel::Urteil;
using B = Handschlagregel::Beginn;
using Bewaehrt = Handschlagregel::Bewaehrt;

// Three slots, two per source: a source that holds its share gets in and
// its own oldest handshake makes way; the common bound refuses.
TEST(Handschlagregel, BoundsAllHandshakesAndEachSourcesShareMakesWayForItsNewest) {
  Handschlagregel r(3, 2);
  struct Schritt {
    bool beginn;
    const char* quelle;           // for a beginning
    B erwartet;                   // for a beginning
    Handschlagregel::Nummer ende;  // else
    int laufend;
  };
  const B nein{};
  const std::vector<Schritt> schritte = {
      {true, "a", {U::ja, 1, {}}, 0, 1},
      {true, "a", {U::ja, 2, {}}, 0, 2},
      {true, "a", {U::ja, 3, 1}, 0, 2},  // a holds its share: its oldest makes way
      {true, "b", {U::ja, 4, {}}, 0, 3},
      {true, "c", nein, 0, 3},           // all slots taken, c holds none
      {true, "a", {U::ja, 5, 2}, 0, 3},  // a full share still turns over
      {false, "", {}, 3, 2},
      {true, "c", {U::ja, 6, {}}, 0, 3},
      {false, "", {}, 99, 3},  // an unknown handshake changes nothing
      {false, "", {}, 1, 3},   // nor does one that made way
      {false, "", {}, 4, 2},
      {false, "", {}, 4, 2},  // nor a second end
  };
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    const auto& s = schritte[i];
    if (s.beginn) {
      EXPECT_EQ(r.beginne(s.quelle), s.erwartet) << i;
    } else {
      r.ende(s.ende);
    }
    EXPECT_EQ(r.laufend(), s.laufend) << i;
  }
  EXPECT_EQ(r.laufend("a"), 1);
  EXPECT_EQ(r.laufend("b"), 0);
  EXPECT_EQ(r.laufend("c"), 1);
  EXPECT_TRUE(r.laeuft(5));
  EXPECT_FALSE(r.laeuft(2));
  EXPECT_EQ(Handschlagregel(3, 0).beginne("a"), nein);
  EXPECT_STREQ(Handschlagregel::text(U::quelleBelegt), "handshakes-busy-source");
}

TEST(Handschlagregel, KeptSlotsAreOpenOnlyToAddressesATrustedHostCameFrom) {
  Handschlagregel r(2, 2, 1);
  r.bewaehrt("host", "p");
  struct Schritt {
    const char* quelle;
    U urteil;
  };
  // The flood fills the common slots; the trusted host's address still gets
  // the kept one, and its share per source stays.
  std::vector<Handschlagregel::Nummer> nummern;
  for (const auto& s : std::vector<Schritt>{{"flut1", U::ja},
                                            {"flut2", U::ja},
                                            {"flut3", U::alleBelegt},
                                            {"host", U::ja},
                                            {"host", U::alleBelegt},
                                            {"flut3", U::alleBelegt}}) {
    const auto b = r.beginne(s.quelle);
    EXPECT_EQ(b.urteil, s.urteil) << s.quelle;
    nummern.push_back(b.nummer);
  }
  EXPECT_EQ(r.laufend(), 3);
  r.ende(nummern[0]);
  EXPECT_EQ(r.beginne("flut3").urteil, U::alleBelegt);  // the host's handshake still holds the kept slot
  r.ende(nummern[3]);
  EXPECT_EQ(r.beginne("flut3").urteil, U::ja);
}

TEST(Handschlagregel, RemembersTheNewestTrustedAddressesUpToItsBound) {
  Handschlagregel r;
  for (std::size_t i = 0; i <= Handschlagregel::gemerktGrenze; ++i) r.bewaehrt("q" + std::to_string(i), "p");
  EXPECT_FALSE(r.istBewaehrt("q0"));
  EXPECT_TRUE(r.istBewaehrt("q1"));
  r.bewaehrt("q1", "p");  // seen again: newest, so it outlasts the next one
  r.bewaehrt("neu", "p");
  EXPECT_TRUE(r.istBewaehrt("q1"));
  EXPECT_FALSE(r.istBewaehrt("q2"));
  EXPECT_FALSE(r.istBewaehrt("fremd"));
  EXPECT_EQ(r.bewaehrte().size(), Handschlagregel::gemerktGrenze);

  // Each address keeps the newest pins that came from it.
  for (std::size_t i = 0; i <= Handschlagregel::pinsJeAdresse; ++i) r.bewaehrt("viele", "p" + std::to_string(i));
  r.bewaehrt("viele", "p2");
  EXPECT_EQ(r.bewaehrte().front(), (Bewaehrt{"viele", {"p2", "p4", "p3", "p1"}}));
  r.bewaehrt("viele", {});  // an address without a pin adds none
  EXPECT_EQ(r.bewaehrte().front().pins.size(), Handschlagregel::pinsJeAdresse);
}

// A removed host's addresses go with its pin, unless another trusted host
// came from them too; addresses whose pin is not known (an older file's) go
// at the first removal, as they may have been that host's.
TEST(Handschlagregel, AnAddressGoesWithTheLastPinThatEarnedIt) {
  Handschlagregel r;
  r.bewaehrt("192.0.2.10", {});
  r.bewaehrt("192.0.2.9", "b");
  r.bewaehrt("192.0.2.9", "a");
  r.bewaehrt("192.0.2.8", "b");
  r.bewaehrt("192.0.2.7", "a");
  const auto adressen = [&] {
    std::vector<std::string> a;
    for (const auto& b : r.bewaehrte()) a.push_back(b.adresse);
    return a;
  };

  // At the start, pins the trust list no longer holds go; unknown ones stay.
  Handschlagregel vorStart = r;
  EXPECT_TRUE(vorStart.behalte([](const std::string& pin) { return pin == "b"; }));
  EXPECT_EQ(vorStart.bewaehrte(), (std::vector<Bewaehrt>{{"192.0.2.8", {"b"}}, {"192.0.2.9", {"b"}}, {"192.0.2.10", {}}}));
  EXPECT_FALSE(vorStart.behalte([](const std::string& pin) { return pin == "b"; }));

  EXPECT_TRUE(r.vergiss("a"));
  EXPECT_EQ(adressen(), (std::vector<std::string>{"192.0.2.8", "192.0.2.9"}));
  EXPECT_FALSE(r.istBewaehrt("192.0.2.7"));
  EXPECT_EQ(r.bewaehrte().back().pins, std::vector<std::string>{"b"});
  EXPECT_FALSE(r.vergiss("a"));
  EXPECT_FALSE(r.vergiss("fremd"));
  EXPECT_TRUE(r.vergiss("b"));
  EXPECT_TRUE(r.bewaehrte().empty());
}
