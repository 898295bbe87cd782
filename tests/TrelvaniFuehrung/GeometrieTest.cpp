// Work-area geometry: containment, clamping, the sliding move across
// screens, scale factors and the absolute axis mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "TrelvaniFuehrung/AbsolutAbbildung.h"
#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace {

using namespace TrelvaniFuehrung;

Bildschirm schirm(double x, double y, double b, double h, std::string name = "s") {
  Bildschirm s;
  s.name = std::move(name);
  s.flaeche = {x, y, b, h};
  s.bildpunkteBreite = static_cast<std::int32_t>(b);
  s.bildpunkteHoehe = static_cast<std::int32_t>(h);
  return s;
}

const Arbeitsbereich zwei{{schirm(0, 0, 1920, 1080, "A"), schirm(1920, 0, 1920, 1080, "B")}};

TEST(Geometrie, HalfOpenBordersAndLookupInListOrder) {
  const Rechteck r{0, 0, 1920, 1080};
  EXPECT_TRUE(r.enthaelt({0, 0}));
  EXPECT_FALSE(r.enthaelt({1920, 10}));
  EXPECT_FALSE(r.enthaelt({10, 1080}));
  EXPECT_EQ(zwei.bildschirm({1920, 5})->name, "B");
  EXPECT_FALSE(zwei.bildschirm({3840, 5}));
  // Overlapping screens: the first in the list wins.
  const Arbeitsbereich doppelt{{schirm(0, 0, 100, 100, "erst"), schirm(50, 0, 100, 100, "zweit")}};
  EXPECT_EQ(doppelt.bildschirm({60, 5})->name, "erst");
}

TEST(Geometrie, EmptyWorkAreaLeavesPointsAlone) {
  const Arbeitsbereich leer;
  EXPECT_TRUE(leer.istLeer());
  EXPECT_EQ(leer.umriss(), (Rechteck{0, 0, 0, 0}));
  EXPECT_EQ(leer.geklemmt({-5, 7}, 1), (Punkt{-5, 7}));
  EXPECT_EQ(leer.gleite({1, 1}, 10, -20, 1), (Punkt{11, -19}));
}

TEST(Geometrie, ClampKeepsInnerBordersAndPicksTheNearestScreen) {
  EXPECT_EQ(zwei.umriss(), (Rechteck{0, 0, 3840, 1080}));
  // On A next to B: x may go right up to the shared border.
  EXPECT_EQ(zwei.geklemmt({1919.5, 1079.5}, 1), (Punkt{1919.5, 1079}));
  EXPECT_EQ(zwei.geklemmt({3839.5, 10}, 1), (Punkt{3839, 10}));
  EXPECT_EQ(zwei.geklemmt({-50, -50}, 1), (Punkt{0, 0}));
  // Equally near to two screens: the earlier one.
  const Arbeitsbereich luecke{{schirm(0, 0, 100, 100, "a"), schirm(200, 0, 100, 100, "b")}};
  EXPECT_EQ(luecke.geklemmt({149.5, 50}, 0.5), (Punkt{99.5, 50}));
  // Narrower than the margin: the far bound wins.
  EXPECT_EQ((Rechteck{10, 10, 0.5, 0.5}).geklemmt({0, 0}, 1), (Punkt{9.5, 9.5}));
}

struct Gleiten {
  Punkt von;
  double dx, dy;
  Punkt erwartet;
};

TEST(Geometrie, SlidingMoveAcrossScreens) {
  const Gleiten faelle[] = {
      {{1900, 500}, 100, 0, {2000, 500}},    // target on a screen
      {{1900, 500}, 3000, 0, {3839, 500}},   // crosses into B, stops at its edge
      {{10, 500}, -50, 0, {0, 500}},         // no neighbour on the left: no margin
      {{3800, 500}, 100, 0, {3839, 500}},    // no neighbour on the right: margin
      {{100, 100}, 2000, 2000, {2100, 1079}},  // equal deltas: x first into B, then y to the bottom
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(zwei.gleite(f.von, f.dx, f.dy, 1), f.erwartet) << f.von.x << "," << f.von.y << " +" << f.dx;
  }
}

TEST(Geometrie, NeighbourProbesLeftAtHalfAPointRightExactly) {
  // A gap of 0.4 before L still counts moving left; 0.5 ends the move.
  const Arbeitsbereich nah{{schirm(0, 0, 99.6, 100), schirm(100, 0, 100, 100)}};
  EXPECT_EQ(nah.gleite({110, 50}, -200, 0, 1), (Punkt{0, 50}));
  const Arbeitsbereich fern{{schirm(0, 0, 99.5, 100), schirm(100, 0, 100, 100)}};
  EXPECT_EQ(fern.gleite({110, 50}, -200, 0, 1), (Punkt{100, 50}));
  // Moving right any gap ends the move.
  const Arbeitsbereich rechts{{schirm(0, 0, 100, 100), schirm(100.1, 0, 100, 100)}};
  EXPECT_EQ(rechts.gleite({10, 50}, 500, 0, 1), (Punkt{99, 50}));
}

TEST(Geometrie, NeighbourMustHoldTheRowOfTheMove) {
  // A tall screen on the left, a short one on the right: at y 900 the short
  // screen is no neighbour, so the move stops at the tall screen's edge.
  const Arbeitsbereich stufen{{schirm(0, 0, 100, 1000), schirm(100, 0, 100, 500)}};
  EXPECT_EQ(stufen.gleite({50, 900}, 300, 10, 1), (Punkt{99, 910}));
  // At y 100 it is one, and the larger y delta goes first.
  EXPECT_EQ(stufen.gleite({50, 100}, 300, 450, 1), (Punkt{99, 550}));
  EXPECT_EQ(stufen.gleite({150, 100}, 0, 800, 1), (Punkt{150, 499}));
}

TEST(Geometrie, OuterEdgeProbe) {
  EXPECT_TRUE(zwei.istAussenkante(Kante::rechts, {3839, 10}, 1));
  EXPECT_FALSE(zwei.istAussenkante(Kante::rechts, {1919, 10}, 1));
  EXPECT_TRUE(zwei.istAussenkante(Kante::links, {0, 10}, 1));
  EXPECT_TRUE(zwei.istAussenkante(Kante::unten, {10, 1079}, 1));
  EXPECT_FALSE(zwei.istAussenkante(Kante::oben, {10, 5}, 1));
}

TEST(Geometrie, ScaleAndRelativeFactor) {
  Bildschirm s = schirm(0, 0, 1280, 800);
  s.bildpunkteBreite = 2560;
  EXPECT_DOUBLE_EQ(s.skalierung(), 2.0);
  s.drehung = 1;
  s.bildpunkteHoehe = 1600;
  EXPECT_DOUBLE_EQ(s.skalierung(), 1.25);
  s.drehung = -1;  // negative codes are never odd
  EXPECT_DOUBLE_EQ(s.skalierung(), 2.0);
  Bildschirm ohne = schirm(0, 0, 1280, 800);
  ohne.bildpunkteBreite = ohne.bildpunkteHoehe = 0;
  ohne.ganzzahligeSkalierung = 0;
  EXPECT_DOUBLE_EQ(ohne.skalierung(), 1.0);
  ohne.ganzzahligeSkalierung = 3;
  EXPECT_DOUBLE_EQ(ohne.skalierung(), 3.0);

  Bildschirm pixel = schirm(0, 0, 2560, 1600);
  pixel.ganzzahligeSkalierung = 2;
  pixel.bildpunkteBreite = 2580;  // within 1 %
  EXPECT_DOUBLE_EQ(pixel.relativFaktor(), 2.0);
  pixel.bildpunkteBreite = 5120;
  EXPECT_DOUBLE_EQ(pixel.relativFaktor(), 1.0);
  EXPECT_DOUBLE_EQ(schirm(0, 0, 10, 10).relativFaktor(), 1.0);
}

TEST(Geometrie, OneScreenWorkArea) {
  const auto b = Arbeitsbereich::einer(1920, 1080);
  ASSERT_EQ(b.bildschirme.size(), 1u);
  const auto& s = b.bildschirme[0];
  EXPECT_EQ(s.name, "einzeln");
  EXPECT_EQ(s.flaeche, (Rechteck{0, 0, 1920, 1080}));
  EXPECT_EQ(s.bildpunkteBreite, 1920);
  EXPECT_EQ(s.bildpunkteHoehe, 1080);
  EXPECT_EQ(s.ganzzahligeSkalierung, 1);
  EXPECT_EQ(s.drehung, 0);
}

TEST(Geometrie, AbsoluteAxesUseMaxPlusOneSteps) {
  const AbsolutAbbildung a{{0, 0, 1920, 1080}, 65535};
  EXPECT_EQ(a.achsenwerte({0, 0}), std::make_pair(0, 0));
  EXPECT_EQ(a.achsenwerte({1919.99, 0}).first, 65535);
  EXPECT_EQ(a.achsenwerte({960, 0}).first, 32768);
  EXPECT_EQ(a.achsenwerte({-100, 5000}), std::make_pair(0, 65535));
  EXPECT_DOUBLE_EQ(a.punkt(32768, 0).x, 960);
  const AbsolutAbbildung leer{{0, 0, 0, 0}, 65535};
  EXPECT_EQ(leer.achsenwerte({500, 500}), std::make_pair(0, 0));
  EXPECT_EQ(a.achsenwerte({std::nan(""), 1e300}), std::make_pair(0, 65535));
}

}  // namespace
