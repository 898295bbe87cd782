/*
 * Checks the text and byte forms of UUIDs and the mapping between edges and their raw numbers.
 */
#include <gtest/gtest.h>

#include "Trelvani/Domain/UUID.h"

using Trelvani::UUID;

TEST(UUID, TextFormIsUpperCaseAndParsesBackInEitherCase) {
  auto u = UUID::parse("da0ddaba-4b15-6961-c049-ab4b85b6d0bc");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->text(), "DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");
  EXPECT_EQ(u->bytes()[0], 0xDA);
  EXPECT_EQ(u->bytes()[15], 0xBC);
  EXPECT_EQ(UUID::parse(u->text()), u);
  // In order: empty, no hyphens, a last digit that is not hexadecimal, an underscore where a
  // hyphen belongs, one character too many.
  for (const char* bad : {"", "DA0DDABA4B156961C049AB4B85B6D0BC", "DA0DDABA-4B15-6961-C049-AB4B85B6D0BG",
                          "DA0DDABA-4B15-6961-C049_AB4B85B6D0BC", "DA0DDABA-4B15-6961-C049-AB4B85B6D0BC0"})
    EXPECT_FALSE(UUID::parse(bad)) << bad;
}

TEST(UUID, RandomIsVersion4AndUnique) {
  UUID a = UUID::random(), b = UUID::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes()[6] >> 4, 4);
  // The top two bits of byte 8 are the variant and must be 10, so the byte lies between 0x80 and
  // 0xBF.
  EXPECT_EQ(a.bytes()[8] & 0xC0, 0x80);
}

#include "Trelvani/Domain/Edge.h"

TEST(Edge, RawValuesAndOpposites) {
  using Trelvani::Edge;
  EXPECT_FALSE(Trelvani::edgeFromRaw(4));
  EXPECT_FALSE(Trelvani::edgeFromRaw(255));
  for (std::uint8_t raw = 0; raw < 4; ++raw) {
    Edge e = *Trelvani::edgeFromRaw(raw);
    EXPECT_EQ(Trelvani::rawValue(e), raw);
    // Opposites come in pairs, and no edge is its own opposite.
    EXPECT_EQ(Trelvani::opposite(Trelvani::opposite(e)), e);
    EXPECT_NE(Trelvani::opposite(e), e);
  }
  EXPECT_EQ(Trelvani::description(Edge::bottom), "bottom");
}
