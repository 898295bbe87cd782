#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <gtest/gtest.h>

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
