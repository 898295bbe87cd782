#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TrelvaniLeitung::Handschlagregel;
using U = Handschlagregel::Urteil;

TEST(Handschlagregel, BoundsAllHandshakesAndEachSource) {
  Handschlagregel r(3, 2);
  struct Schritt {
    bool beginn;
    const char* quelle;
    U urteil;  // for a beginning
    int laufend;
  };
  const std::vector<Schritt> schritte = {
      {true, "a", U::ja, 1},           {true, "a", U::ja, 2},
      {true, "a", U::quelleBelegt, 2}, {true, "b", U::ja, 3},
      {true, "c", U::alleBelegt, 3},   {false, "a", U::ja, 2},
      {true, "c", U::ja, 3},           {false, "x", U::ja, 3},  // an unknown source changes nothing
      {false, "b", U::ja, 2},          {false, "b", U::ja, 2},  // nor does a second end
  };
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    const auto& s = schritte[i];
    if (s.beginn) {
      EXPECT_EQ(r.beginne(s.quelle), s.urteil) << i;
    } else {
      r.ende(s.quelle);
    }
    EXPECT_EQ(r.laufend(), s.laufend) << i;
  }
  EXPECT_EQ(r.laufend("a"), 1);
  EXPECT_EQ(r.laufend("b"), 0);
  EXPECT_EQ(r.laufend("c"), 1);
  EXPECT_STREQ(Handschlagregel::text(U::quelleBelegt), "handshakes-busy-source");
}

TEST(Handschlagregel, KeptSlotsAreOpenOnlyToAddressesATrustedHostCameFrom) {
  Handschlagregel r(2, 2, 1);
  r.bewaehrt("host");
  struct Schritt {
    const char* quelle;
    U urteil;
  };
  // The flood fills the common slots; the trusted host's address still gets
  // the kept one, and its share per source stays.
  for (const auto& s : std::vector<Schritt>{{"flut1", U::ja},
                                            {"flut2", U::ja},
                                            {"flut3", U::alleBelegt},
                                            {"host", U::ja},
                                            {"host", U::alleBelegt},
                                            {"flut3", U::alleBelegt}}) {
    EXPECT_EQ(r.beginne(s.quelle), s.urteil) << s.quelle;
  }
  EXPECT_EQ(r.laufend(), 3);
  r.ende("flut1");
  EXPECT_EQ(r.beginne("flut3"), U::alleBelegt);  // the host's handshake still holds the kept slot
  r.ende("host");
  EXPECT_EQ(r.beginne("flut3"), U::ja);
}

TEST(Handschlagregel, RemembersTheNewestTrustedAddressesUpToItsBound) {
  Handschlagregel r;
  for (std::size_t i = 0; i <= Handschlagregel::gemerktGrenze; ++i) r.bewaehrt("q" + std::to_string(i));
  EXPECT_FALSE(r.istBewaehrt("q0"));
  EXPECT_TRUE(r.istBewaehrt("q1"));
  r.bewaehrt("q1");  // seen again: newest, so it outlasts the next one
  r.bewaehrt("neu");
  EXPECT_TRUE(r.istBewaehrt("q1"));
  EXPECT_FALSE(r.istBewaehrt("q2"));
  EXPECT_FALSE(r.istBewaehrt("fremd"));
}
