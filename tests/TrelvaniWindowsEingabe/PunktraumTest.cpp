/*
 * Checks how a desktop with mixed DPI becomes one space of points, scaled by a single reference
 * factor for all screens, and how points turn back into pixels.
 */
#include "TrelvaniWindowsEingabe/Fuehrung/Punktraum.h"

#include <gtest/gtest.h>

namespace {

using TrelvaniWindowsEingabe::Punktraum;
using namespace TrelvaniWindowsRegeln;

TEST(Punktraum, ReferenceScaleWorkAreaAndFactors) {
  const Punktraum zwei(WindowsDesktop{{{{0, 0, 2560, 1440}, 144}, {{2560, 0, 1920, 1080}, 96}}});
  // 144 / 96 = 1.5, so the widths become 2560 / 1.5 = 1706.67 and 1920 / 1.5 = 1280.
  EXPECT_DOUBLE_EQ(zwei.bezug, 1.5);
  EXPECT_NEAR(zwei.rand(), 0.6667, 1e-4);
  const auto a = zwei.arbeitsbereich();
  ASSERT_EQ(a.bildschirme.size(), 2u);
  EXPECT_EQ(a.bildschirme[0].name, "bildschirm-0");
  EXPECT_EQ(a.bildschirme[1].name, "bildschirm-1");
  EXPECT_NEAR(a.bildschirme[0].flaeche.breite, 1706.67, 0.01);
  EXPECT_NEAR(a.bildschirme[1].flaeche.x, 1706.67, 0.01);
  EXPECT_DOUBLE_EQ(a.bildschirme[1].flaeche.breite, 1280);
  EXPECT_EQ(a.bildschirme[1].bildpunkteBreite, 1920);
  // This point lies past 1706.67, on the second screen: 1.0 / 1.5 = 0.667.
  EXPECT_NEAR(zwei.deltafaktor({1800, 100}), 0.667, 1e-3);
  EXPECT_DOUBLE_EQ(zwei.deltafaktor({100, 100}), 1.0);

  EXPECT_DOUBLE_EQ(Punktraum(WindowsDesktop{}).bezug, 1.0);
  // No screen holds the origin here, and the first one gives 192 / 96 = 2.
  EXPECT_DOUBLE_EQ(Punktraum(WindowsDesktop{{{{-100, 0, 100, 100}, 192}, {{5, 0, 100, 100}, 96}}}).bezug, 2.0);

  // Half away from zero.
  const Punktraum eins(WindowsDesktop{{{{-10, 0, 20, 10}, 96}}});
  EXPECT_EQ(eins.pixel({2.5, 0}), (Pixel{3, 0}));
  EXPECT_EQ(eins.pixel({-2.5, 0}), (Pixel{-3, 0}));
}

}  // namespace
