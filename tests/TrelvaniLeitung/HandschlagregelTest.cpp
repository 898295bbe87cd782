#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TrelvaniLeitung::Handschlagregel;
using U = Handschlagregel::Urteil;
using B = Handschlagregel::Beginn;
using Bewaehrt = Handschlagregel::Bewaehrt;

// Three slots, two per source: a source that holds its share gets in once
// its oldest handshake has run a second, and that one makes way; the common
// bound refuses. A handshake that made way counts until its thread ends.
TEST(Handschlagregel, BoundsAllHandshakesAndEachSourcesShareMakesWayForItsNewest) {
  Handschlagregel r(3, 2, 0, 1.0, 100, 100);
  enum Art { beginn, ende, bereit };
  struct Schritt {
    Art art;
    const char* quelle;            // for a beginning
    double jetzt;                  // for a beginning
    B erwartet;                    // for a beginning
    Handschlagregel::Nummer nummer;  // else
    int laufend;
    int auslaufend;
  };
  const B nein{};
  const B belegt{U::quelleBelegt, 0, {}};
  const std::vector<Schritt> schritte = {
      {beginn, "a", 0, {U::ja, 1, {}}, 0, 1, 0},
      {beginn, "a", 0, {U::ja, 2, {}}, 0, 2, 0},
      {beginn, "a", 0.5, belegt, 0, 2, 0},       // a holds its share, its oldest has not had its second
      {beginn, "a", 1.0, {U::ja, 3, 1}, 0, 3, 1},  // now it makes way, and its thread still counts
      {beginn, "b", 1.0, nein, 0, 3, 1},         // so the common bound is reached
      {ende, "", 0, {}, 1, 2, 0},                // the cut one's thread has ended
      {beginn, "b", 1.0, {U::ja, 4, {}}, 0, 3, 0},
      {beginn, "c", 1.0, nein, 0, 3, 0},         // all slots taken, c holds none
      {beginn, "a", 1.5, {U::ja, 5, 2}, 0, 4, 1},  // a full share turns over past the common bound
      {beginn, "a", 1.5, belegt, 0, 4, 1},       // its next oldest started at 1.0
      {ende, "", 0, {}, 3, 3, 1},                // a running one's thread ended: done or failed
      {beginn, "c", 1.5, nein, 0, 3, 1},
      {ende, "", 0, {}, 2, 2, 0},
      {beginn, "c", 1.5, {U::ja, 6, {}}, 0, 3, 0},
      {ende, "", 0, {}, 99, 3, 0},  // an unknown handshake changes nothing
      {ende, "", 0, {}, 1, 3, 0},   // nor does a second end
      {bereit, "", 0, {}, 4, 2, 0},  // ready: its thread goes on as the connection's
      {ende, "", 0, {}, 4, 2, 0},   // whose end is no handshake's
  };
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    const auto& s = schritte[i];
    if (s.art == beginn) {
      EXPECT_EQ(r.beginne(s.quelle, s.jetzt), s.erwartet) << i;
    } else if (s.art == ende) {
      r.ende(s.nummer);
    } else {
      r.bereit(s.nummer, true);
    }
    EXPECT_EQ(r.laufend(), s.laufend) << i;
    EXPECT_EQ(r.auslaufend(), s.auslaufend) << i;
    if (i == 3) {
      EXPECT_FALSE(r.laeuft(1));  // made way: counted, but no longer its share's
    }
  }
  EXPECT_EQ(r.laufend("a"), 1);
  EXPECT_EQ(r.laufend("b"), 0);
  EXPECT_EQ(r.laufend("c"), 1);
  EXPECT_TRUE(r.laeuft(5));
  EXPECT_FALSE(r.laeuft(2));
  EXPECT_EQ(Handschlagregel(3, 0).beginne("a", 0), nein);
  EXPECT_STREQ(Handschlagregel::text(U::quelleBelegt), "handshakes-busy-source");
  EXPECT_STREQ(Handschlagregel::text(U::quelleZuOft), "handshakes-busy-rate");
}

// One source that tries as fast as it likes, one attempt every millisecond
// for ten seconds, with the rule as the client builds it: however it
// behaves, it starts no more handshakes than its share turning over once
// each `mindestens`, or its budget, allows.
TEST(Handschlagregel, OneSourceStartsABoundedNumberOfHandshakesWhateverItSends) {
  using R = Handschlagregel;
  enum Verhalten {
    einerMehr,  // keeps one attempt more than its share open; the one that made way ends at once
    scheitert,  // lets each handshake fail at once
    haelt,      // holds every handshake to the end
  };
  struct Fall {
    const char* name;
    Verhalten verhalten;
    bool vieleAdressen;  // a new address of its /64 for each attempt
    double grenze;       // starts in ten seconds at most
  };
  const double sekunden = 10;
  const double geteilt = R::jeQuelleVorgabe + R::jeQuelleVorgabe / R::mindestensVorgabe * sekunden;
  const double budget = R::stossVorgabe + R::jeSekundeVorgabe * sekunden;
  for (const auto& f : std::vector<Fall>{{"one more than its share", einerMehr, false, geteilt},
                                         {"one more, from a /64", einerMehr, true, geteilt},
                                         {"each fails at once", scheitert, false, budget},
                                         {"each fails at once, from a /64", scheitert, true, budget},
                                         {"holds all it gets", haelt, false, 2 * R::jeQuelleVorgabe}}) {
    SCOPED_TRACE(f.name);
    R r;
    int gestartet = 0;
    int hoechstens = 0;
    for (int ms = 0; ms < sekunden * 1000; ++ms) {
      const std::string quelle = f.vieleAdressen ? "2001:db8:0:1::" + std::to_string(ms % 60000 + 1) : "192.0.2.7";
      const auto b = r.beginne(quelle, ms / 1000.0);
      if (b.urteil != U::ja) continue;
      ++gestartet;
      if (b.verdraengt && f.verhalten == einerMehr) r.ende(*b.verdraengt);
      if (f.verhalten == scheitert) r.ende(b.nummer);
      hoechstens = std::max(hoechstens, r.laufend());
    }
    EXPECT_LE(gestartet, f.grenze);
    EXPECT_GE(gestartet, R::jeQuelleVorgabe);
    EXPECT_LE(hoechstens, 2 * R::jeQuelleVorgabe);  // its share and, at most, as many ending
  }
}

// A budget of starts: `stoss` at once, refilled at `jeSekunde`; a trusted
// host's handshake that comes to ready gives its start back, one that fails
// does not, nor does a newcomer's that an open pairing window let in; each
// source has its own.
TEST(Handschlagregel, AStartBudgetPerSourceBoundsOnlyTheHandshakesThatDoNotComeToReady) {
  Handschlagregel r(64, 8, 0, 0.5, 2, 3);
  std::vector<Handschlagregel::Nummer> n;
  for (int i = 0; i < 3; ++i) n.push_back(r.beginne("a", 0).nummer);
  EXPECT_EQ(r.beginne("a", 0).urteil, U::quelleZuOft);
  EXPECT_EQ(r.beginne("b", 0).urteil, U::ja);  // another source's budget is its own
  r.bereit(n[2], false);
  EXPECT_EQ(r.beginne("a", 0).urteil, U::quelleZuOft);  // a newcomer's ready one keeps its start spent
  EXPECT_EQ(r.laufend("a"), 2);                          // but its slot is free
  r.bereit(n[0], true);
  const auto wieder = r.beginne("a", 0);
  EXPECT_EQ(wieder.urteil, U::ja);  // the trusted ready one's start came back
  r.ende(n[1]);
  r.ende(wieder.nummer);
  EXPECT_EQ(r.beginne("a", 0).urteil, U::quelleZuOft);  // failed ones do not give theirs back
  EXPECT_EQ(r.beginne("a", 0.25).urteil, U::quelleZuOft);
  EXPECT_EQ(r.beginne("a", 0.5).urteil, U::ja);  // refilled at two a second
  EXPECT_EQ(r.beginne("a", 0.5).urteil, U::quelleZuOft);
  EXPECT_EQ(r.beginne("a", 100).urteil, U::ja);
  EXPECT_EQ(r.beginne("a", 100).urteil, U::ja);
  EXPECT_EQ(r.beginne("a", 100).urteil, U::ja);  // full again: three at once, no more
  EXPECT_EQ(r.beginne("a", 100).urteil, U::quelleZuOft);

}

// A newcomer of a /64 that a neighbour fills gets in by its oldest, and then
// keeps its slot for `mindestens`, however fast the neighbour comes back; a
// neighbour that merely holds its share is all it takes to let it in.
TEST(Handschlagregel, ANewcomerInAFullShareKeepsItsSlotForTheMinimumTime) {
  Handschlagregel r;
  const std::string nachbar = "2001:db8:0:1::66";
  for (int i = 0; i < Handschlagregel::jeQuelleVorgabe; ++i) EXPECT_EQ(r.beginne(nachbar, 0).urteil, U::ja);
  EXPECT_EQ(r.beginne(nachbar, 0.1).urteil, U::quelleBelegt);
  const auto neu = r.beginne("2001:db8:0:1::10", 2.0);
  ASSERT_EQ(neu.urteil, U::ja);
  ASSERT_TRUE(neu.verdraengt);
  r.ende(*neu.verdraengt);
  // The neighbour keeps one attempt more than its share open, one every
  // millisecond: its own old ones make way, the newcomer does not.
  for (int ms = 0; ms < 600; ++ms) {
    const double jetzt = 2.0 + ms / 1000.0;
    const auto b = r.beginne(nachbar, jetzt);
    if (b.verdraengt) r.ende(*b.verdraengt);
    if (jetzt < 2.0 + Handschlagregel::mindestensVorgabe) {
      EXPECT_TRUE(r.laeuft(neu.nummer)) << ms;
    }
  }
  EXPECT_FALSE(r.laeuft(neu.nummer));  // past its minimum time it is the share's oldest like any other
}

// Threads that made way and do not end (off the CPU, say) are bounded: at
// most a share's worth of a source, and the common bound in all; the kept
// slots stay open to a trusted host's address however many are ending.
TEST(Handschlagregel, HandshakesThatMadeWayAndStillEndAreBounded) {
  Handschlagregel r(4, 2, 1, 0.5, 1000, 1000);
  r.bewaehrt("host", "p");
  double t = 0;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(r.beginne("a", t).urteil, U::ja);
  int verdraengt = 0;
  for (int i = 0; i < 10; ++i) {
    t += 1;
    if (r.beginne("a", t).verdraengt) ++verdraengt;
  }
  EXPECT_EQ(verdraengt, 2);  // a share's worth ending, then a's attempts are refused
  EXPECT_EQ(r.beginne("a", t += 1).urteil, U::quelleBelegt);
  EXPECT_EQ(r.laufend(), 4);
  EXPECT_EQ(r.beginne("b", t).urteil, U::alleBelegt);  // the ending ones count against the common bound
  EXPECT_EQ(r.beginne("host", t).urteil, U::ja);     // not against the kept slots

  Handschlagregel alle(4, 2, 0, 0.5, 1000, 1000);
  for (const char* q : {"a", "a", "b", "b"}) EXPECT_EQ(alle.beginne(q, 0).urteil, U::ja);
  int aus = 0;
  for (int i = 1; i < 10; ++i) {
    for (const char* q : {"a", "b"}) aus += alle.beginne(q, i).verdraengt ? 1 : 0;
  }
  EXPECT_EQ(aus, 4);
  EXPECT_EQ(alle.auslaufend(), 4);
  EXPECT_EQ(alle.laufend(), 8);  // 2 * gesamt: the running and the ending, no more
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
    const auto b = r.beginne(s.quelle, 0);
    EXPECT_EQ(b.urteil, s.urteil) << s.quelle;
    nummern.push_back(b.nummer);
  }
  EXPECT_EQ(r.laufend(), 3);
  r.ende(nummern[0]);
  EXPECT_EQ(r.beginne("flut3", 0).urteil, U::alleBelegt);  // the host's handshake still holds the kept slot
  r.ende(nummern[3]);
  EXPECT_EQ(r.beginne("flut3", 0).urteil, U::ja);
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
