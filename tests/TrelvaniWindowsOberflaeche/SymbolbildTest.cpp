/*
 * Checks the generated icon pixel by pixel: its background, cut corners and two black blocks, the
 * right one of which is filled or hollow depending on the connection. Sizes of zero or less give
 * an empty image.
 */
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Symbolbild.h"

#include <gtest/gtest.h>

namespace B = TrelvaniWindowsOberflaeche::Symbolbild;

TEST(Symbolbild, SmallSizesAreAllGreen) {
  EXPECT_TRUE(B::pixel(0, true).empty());
  EXPECT_TRUE(B::pixel(-3, false).empty());
  for (bool v : {true, false}) EXPECT_EQ(B::pixel(5, v), std::vector<std::uint32_t>(25, B::gruen));
}

TEST(Symbolbild, SixteenPixels) {
  const int n = 16;
  const auto offen = B::pixel(n, false), verbunden = B::pixel(n, true);
  ASSERT_EQ(offen.size(), 256u);
  // The pixels lie row by row from the top, so x=2, y=1 is at index 1 * 16 + 2 = 18.
  const auto at = [n](const std::vector<std::uint32_t>& b, int x, int y) { return b[static_cast<std::size_t>(y * n + x)]; };
  // Each corner loses three pixels.
  EXPECT_EQ(at(verbunden, 0, 0), 0u);
  EXPECT_EQ(at(verbunden, 1, 0), 0u);
  EXPECT_EQ(at(verbunden, 0, 1), 0u);
  EXPECT_EQ(at(verbunden, 2, 0), B::gruen);
  EXPECT_EQ(at(verbunden, 15, 15), 0u);
  int transparent = 0;
  for (auto p : verbunden) transparent += p == 0 ? 1 : 0;
  // Four corners times three pixels; a higher count would mean holes elsewhere.
  EXPECT_EQ(transparent, 12);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const bool links = x >= 2 && x <= 6 && y >= 5 && y <= 10;
      const bool rechts = x >= 9 && x <= 13 && y >= 5 && y <= 10;
      const bool innen = x >= 10 && x <= 12 && y >= 6 && y <= 9;
      if (links || rechts) {
        EXPECT_EQ(at(verbunden, x, y), B::schwarz) << x << "," << y;
      }
      if (links || (rechts && !innen)) {
        EXPECT_EQ(at(offen, x, y), B::schwarz) << x << "," << y;
      }
      // Only these 3 by 4 pixels tell the states apart: green leaves a frame one pixel wide.
      if (innen) {
        EXPECT_EQ(at(offen, x, y), B::gruen) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(B::pixel(8, true), B::pixel(8, false));
}
