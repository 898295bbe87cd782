/*
 * Checks the arithmetic between pixels, the 0 to 65535 range of absolute mouse moves, and points
 * on scaled monitors. The first two tests cover the bare conversion, where the value for a pixel
 * must read back as that pixel under different ways of reading it. The later ones place monitors
 * on a desktop and go through nearest pixel, bounding rectangle and relative moves, whose
 * fractions are kept by the caller between calls.
 */
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"

#include <gtest/gtest.h>

namespace {

using namespace TrelvaniWindowsRegeln;

WindowsBildschirm monitor(std::int64_t x, std::int64_t y, std::int64_t b, std::int64_t h, std::int64_t dpi = 96) {
  return {{x, y, b, h}, dpi};
}

TEST(Normierung, ValuesAndReadingsOfTheEdgeCases) {
  struct Fall {
    std::int64_t index, laenge;
    Normrundung rundung;
    std::int64_t wert;
  };
  // Pixel 960 of 1920 expects 32785: 960 * 65535 / 1919 is 32784.08, rounded up so that truncation
  // still lands on 960. Indexes outside the length clamp to its ends, and length 1 gives 0, where
  // dividing by length minus one would fail.
  for (const auto& f : {Fall{0, 1920, Normrundung::alleLesarten, 0}, Fall{1, 1920, Normrundung::alleLesarten, 35},
                        Fall{960, 1920, Normrundung::alleLesarten, 32785},
                        Fall{1919, 1920, Normrundung::alleLesarten, 65535},
                        Fall{2000, 1920, Normrundung::alleLesarten, 65535}, Fall{-5, 1920, Normrundung::alleLesarten, 0},
                        Fall{0, 1920, Normrundung::pixelmitte, 17}, Fall{960, 1920, Normrundung::pixelmitte, 32785},
                        Fall{1919, 1920, Normrundung::pixelmitte, 65518}, Fall{7, 1, Normrundung::alleLesarten, 0},
                        Fall{7, 1, Normrundung::pixelmitte, 0}}) {
    EXPECT_EQ(Normierung::wert(f.index, f.laenge, f.rundung), f.wert) << f.index << "/" << f.laenge;
  }
  EXPECT_EQ(Normierung::index(32768, 1920, NormLesart::pixelflaechen), 960);
  EXPECT_EQ(Normierung::index(32768, 1920, NormLesart::eckpixelGerundet), 960);
  // 32768 * 1919 / 65535 is 959.51, so truncating gives 959 where rounding gives 960.
  EXPECT_EQ(Normierung::index(32768, 1920, NormLesart::eckpixelAbgeschnitten), 959);
  for (const auto lesart : alleNormLesarten) EXPECT_EQ(Normierung::index(65535, 1920, lesart), 1919);
}

TEST(Normierung, EveryPixelReadsBackUnderEveryReading) {
  std::vector<std::int64_t> laengen;
  // Lengths start at 2 because a single pixel has no distance between first and last.
  for (std::int64_t l = 2; l < 2000; ++l) laengen.push_back(l);
  for (const std::int64_t l : {2560, 3840, 5120, 7680, 10240, 15360, 32768}) laengen.push_back(l);
  for (const auto l : laengen) {
    for (std::int64_t i = 0; i < l; ++i) {
      const auto w = Normierung::wert(i, l, Normrundung::alleLesarten);
      // ASSERT ends the test at the first mismatch instead of reporting millions of pixels.
      for (const auto lesart : alleNormLesarten) ASSERT_EQ(Normierung::index(w, l, lesart), i) << l << " " << i;
    }
  }
  // The centre of the pixel does not always survive truncation.
  EXPECT_EQ(Normierung::wert(1, 2, Normrundung::pixelmitte), 49152);
  // 49152 * 1 / 65535 is 0.75, which truncates to pixel 0 although the value was made for pixel 1.
  EXPECT_EQ(Normierung::index(49152, 2, NormLesart::eckpixelAbgeschnitten), 0);
}

TEST(WindowsDesktop, NearestPixelVirtualRectangleAndNormalisedMove) {
  EXPECT_EQ(WindowsDesktop{}.naechster({5, 5}), std::nullopt);
  EXPECT_EQ(WindowsDesktop{}.virtuell(), std::nullopt);
  // Two monitors with a gap of equal distance on both sides of (150, 50).
  const WindowsDesktop d{{monitor(0, 0, 100, 100), monitor(201, 0, 100, 100)}};
  EXPECT_EQ(d.naechster({50, 50}), (Pixel{50, 50}));
  EXPECT_EQ(d.naechster({150, 50}), (Pixel{99, 50}));  // tie: the earlier monitor
  // x = 180 is 21 from the second monitor and 81 from the first; y is clamped to the top edge.
  EXPECT_EQ(d.naechster({180, -20}), (Pixel{201, 0}));
  EXPECT_EQ(d.virtuell(), (Pixelrechteck{0, 0, 301, 100}));
  // The virtual width is 301, gap included, so x = 300 is its last pixel.
  EXPECT_EQ(d.normiert({300, 0}), (std::pair<std::int64_t, std::int64_t>{65535, 0}));
  EXPECT_EQ(d.bildschirm({250, 10})->flaeche.x, 201);
  EXPECT_EQ(d.pixel(65535, 65535, NormLesart::pixelflaechen), (Pixel{300, 99}));
  // An empty rectangle clamps to its left edge minus one.
  EXPECT_EQ((Pixelrechteck{10, 10, 0, 5}.geklemmt({50, 12})), (Pixel{9, 12}));
}

TEST(WindowsDesktop, RelativeMovesCarryTheirFraction) {
  const WindowsDesktop d{{monitor(0, 0, 100, 100)}};
  Deltarest rest;
  Pixel p{10, 10};
  std::vector<Pixel> wege;
  for (int i = 0; i < 3; ++i) {
    // The remainder goes 0.4, 0.8, then 1.2, which moves one pixel and leaves 0.2. Passing the
    // same rest object each time is what makes slow movement add up.
    p = *d.ziel(p, 0.4, 0, rest);
    wege.push_back(p);
  }
  EXPECT_EQ(wege, (std::vector<Pixel>{{10, 10}, {10, 10}, {11, 10}}));
  EXPECT_NEAR(rest.x, 0.2, 1e-9);
  const WindowsBildschirm hoch = monitor(100, 0, 300, 300, 192);
  // 192 dpi doubles points: 100 + 20.6 is cut to 120, and y = 400 is clamped to the last row.
  EXPECT_EQ(hoch.pixel(10.3, 200), (Pixel{120, 299}));
  // The way back takes the pixel's centre, half a pixel, which is 0.25 points at this scale.
  EXPECT_EQ(hoch.punkt({100, 0}), (std::pair<double, double>{0.25, 0.25}));
}

}  // namespace
