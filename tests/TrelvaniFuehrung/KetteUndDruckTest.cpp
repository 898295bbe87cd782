// Position chain, scroll conversion, edge pressure, acceleration bounds and
// the uncertainty box; plus the small values of the input record.
#include <gtest/gtest.h>

#include "TrelvaniFuehrung/Eingabe.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniFuehrung/Kantendruck.h"
#include "TrelvaniFuehrung/Positionskette.h"
#include "TrelvaniFuehrung/Rollumrechner.h"
#include "TrelvaniFuehrung/Zeigerschaetzung.h"

namespace {

using namespace TrelvaniFuehrung;

// Pins the numbers by which pointer and scroll input is turned into local steps. Positionskette
// holds one exact position and turns a move that leaves the work area into a cut and an edge;
// Kantendruck adds such cuts up until they reach its threshold. Zeigerschaetzung follows a box of
// possible positions instead of a point, for moves whose acceleration is known only as a range.
// Rollumrechner is separate and carries fractions from one scroll step to the next. These objects
// keep state between calls, so the order of the calls inside a test matters.
Bildschirm schirm(double x, double y, double b, double h) {
  Bildschirm s;
  s.flaeche = {x, y, b, h};
  return s;
}

// Codes outside the known range give an empty optional: button 5, and device classes 0 and 3.
// Button 4 maps to 0x114, which is 276, four above the left button's 272. The last two records
// differ only in their text, absent against present but empty, and must not compare equal.
TEST(Eingabewerte, ButtonsDeviceClassesAndRecords) {
  EXPECT_EQ(mausknopf(4), Mausknopf::vor);
  EXPECT_EQ(evdev(*mausknopf(4)), 0x114);
  EXPECT_EQ(evdev(Mausknopf::links), 272);
  EXPECT_FALSE(mausknopf(5));
  EXPECT_EQ(geraeteklasse(1), Geraeteklasse::zeiger);
  EXPECT_EQ(geraeteklasse(2), Geraeteklasse::tastatur);
  EXPECT_FALSE(geraeteklasse(0));
  EXPECT_FALSE(geraeteklasse(3));
  EXPECT_EQ(HostVorgabe{}, HostVorgabe{});
  EXPECT_NE((HostVorgabe{0.5, std::nullopt}), HostVorgabe{});
  const Eingabe ohne = Eingabe::Taste{0, true, 0, std::nullopt};
  const Eingabe leer = Eingabe::Taste{0, true, 0, std::string()};
  EXPECT_NE(ohne, leer);
}

// Schlicht overrides three methods and leaves hostVorgabe to the base class. It can be
// instantiated only while that method has a default body, so making it pure virtual would stop
// this test from compiling.
TEST(Eingabewerte, ASinkWithoutHostSettingsIgnoresThem) {
  struct Schlicht : EingabeSenke {
    Punkt fokusErhalten(std::optional<Punkt>) override { return {}; }
    bool spiele(const Eingabe&, std::uint64_t) override { return true; }
    void fokusVerloren(const std::string&) override {}
  } s;
  EXPECT_NO_THROW(s.hostVorgabe(HostVorgabe{0.3, false}));
}

// With a margin of 1 the last reachable x is 1919. From 1900 a move of 50 aims at 1950, so 31 is
// cut off. The cut keeps the sign of the move: from 10 a move of -50 aims at -40 and is cut by -40
// at x 0.
TEST(Positionskette, StartsCentredAndReportsCutsAtOuterEdges) {
  Positionskette k(Arbeitsbereich::einer(1920, 1080), std::nullopt, 1);
  EXPECT_EQ(k.position(), (Punkt{960, 540}));
  k.setze({1900, 500});
  auto s = k.bewege(50, 0);
  EXPECT_EQ(s.position, (Punkt{1919, 500}));
  EXPECT_DOUBLE_EQ(s.abgeschnittenX, 31);
  EXPECT_EQ(s.kante, Kante::rechts);
  k.setze({10, 500});
  s = k.bewege(-50, 0);
  EXPECT_EQ(s.position.x, 0);
  EXPECT_DOUBLE_EQ(s.abgeschnittenX, -40);
  EXPECT_EQ(s.kante, Kante::links);
  // Corner with equal cuts names the x edge.
  k.setze({1909, 1069});
  // Both axes overshoot by 10, 1929 against 1919 and 1089 against 1079, so this is a true tie.
  s = k.bewege(20, 20);
  EXPECT_EQ(s.kante, Kante::rechts);
  EXPECT_DOUBLE_EQ(s.abgeschnittenX, s.abgeschnittenY);
}

TEST(Positionskette, CrossingASharedBorderIsNoCut) {
  Positionskette k(Arbeitsbereich{{schirm(0, 0, 1920, 1080), schirm(1920, 0, 1920, 1080)}}, Punkt{1900, 500}, 1);
  const auto s = k.bewege(100, 0);
  EXPECT_EQ(s.position, (Punkt{2000, 500}));
  EXPECT_EQ(s.abgeschnittenX, 0);
  EXPECT_FALSE(s.kante);
  // The chain's new area re-clamps the position.
  EXPECT_TRUE(k.neuerBereich(Arbeitsbereich::einer(1920, 1080)));
  // The old x of 2000 lay on the second screen, which is gone, so it is pulled back to 1919.
  // Passing the same area again then reports false.
  EXPECT_EQ(k.position(), (Punkt{1919, 500}));
  EXPECT_FALSE(k.neuerBereich(Arbeitsbereich::einer(1920, 1080)));
}

// Each result holds fine units, 120 to a detent, and whole detents. At 120 points per detent, 60
// points give 60 fine units, and the second 60 completes a detent. At 60 points per detent, 30
// points already give 60 fine units. Negative input mirrors this.
TEST(Rollumrechner, CarriesFineAndDetentRemainders) {
  struct Fall {
    double jeRaste;
    std::vector<std::int16_t> punkte;
    std::vector<Rollumrechner::Ergebnis> erwartet;
  };
  const Fall faelle[] = {
      {120, {60, 60}, {{60, 0}, {60, 1}}},
      {120, {-60, -60}, {{-60, 0}, {-60, -1}}},
      {60, {30}, {{60, 0}}},
      {120, {1, 1}, {{1, 0}, {1, 0}}},
      {80, {1, 1}, {{1, 0}, {2, 0}}},  // 1.5 fine units each: the halves add up
  };
  for (const auto& f : faelle) {
    // A new converter for each case, since remainders left by one case would shift the next.
    Rollumrechner r(f.jeRaste);
    for (std::size_t i = 0; i < f.punkte.size(); ++i) EXPECT_EQ(r.schritt(f.punkte[i]), f.erwartet[i]) << f.jeRaste;
  }
  Rollumrechner null(0);  // a zero detent size gives nothing rather than an undefined conversion
  EXPECT_EQ(null.schritt(0), (Rollumrechner::Ergebnis{0, 0}));
  EXPECT_EQ(null.schritt(10), (Rollumrechner::Ergebnis{0, 0}));
}

// A step that ends at the right edge with the given x cut, as Positionskette would report it.
KettenSchritt rechts(double cut) { return {{1919, 500}, cut, 0, Kante::rechts}; }

// Only the cut part of a move counts as pressure. 30 + 30 stays below 65; the next 10 brings the
// sum to 70, which is reported whole and not as the bare threshold. The 100 that follows belongs
// to the same press and stays silent.
TEST(Kantendruck, ReportsOncePerPressAtTheThreshold) {
  Kantendruck d(65);
  EXPECT_FALSE(d.schritt(rechts(30), false, 0));
  EXPECT_FALSE(d.schritt(rechts(30), false, 0));
  const auto m = d.schritt(rechts(10), false, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kante, Kante::rechts);
  EXPECT_DOUBLE_EQ(m->restweg, 70);
  EXPECT_FALSE(d.schritt(rechts(100), false, 0));
  // Another edge starts a new press from 0.
  EXPECT_FALSE(d.schritt({{1919, 1079}, 0, 20, Kante::unten}, false, 0));
  EXPECT_DOUBLE_EQ(d.weg(), 20);
  EXPECT_EQ(d.laufendeKante(), Kante::unten);
}

// The second argument says whether the pointer is still in the zone at the edge, the third how far
// it moved inwards. An inward move drains twice its length: 30 - 2 * 5 = 20. A move of 50 would
// drain 100, so the path stops at 0, yet the press still belongs to the right edge until the
// pointer leaves the zone.
TEST(Kantendruck, InwardMovesDrainInsideTheZoneAndResetOutside) {
  Kantendruck d(65);
  d.schritt(rechts(30), false, 0);
  d.schritt({{1910, 500}, 0, 0, std::nullopt}, true, 5);
  EXPECT_DOUBLE_EQ(d.weg(), 20);
  d.schritt({{1910, 500}, 0, 0, std::nullopt}, true, -3);  // outwards keeps it
  EXPECT_DOUBLE_EQ(d.weg(), 20);
  d.schritt({{1910, 500}, 0, 0, std::nullopt}, true, 50);
  EXPECT_DOUBLE_EQ(d.weg(), 0);
  EXPECT_EQ(d.laufendeKante(), Kante::rechts);
  d.schritt({{1800, 500}, 0, 0, std::nullopt}, false, 1);
  EXPECT_FALSE(d.laufendeKante());
}

// The first number is the speed threshold, followed by the slow factor, the fast factor and the
// upper bound. The upper bound of 2.0 holds in each case; only the lower one changes. A speed of
// exactly 0.14 already counts as fast.
TEST(Beschleunigungsgrenzen, SlowOrUnknownSpeedUsesTheSlowFactor) {
  const Beschleunigungsgrenzen g{0.14, 0.3, 1.0, 2.0};
  EXPECT_EQ(g.faktoren(std::nullopt), (Beschleunigungsgrenzen::Faktoren{0.3, 2.0}));
  EXPECT_EQ(g.faktoren(0.1), (Beschleunigungsgrenzen::Faktoren{0.3, 2.0}));
  EXPECT_EQ(g.faktoren(0.14), (Beschleunigungsgrenzen::Faktoren{1.0, 2.0}));
  EXPECT_FALSE(wegart(4));
  EXPECT_EQ(wegart(3), Wegart::absolut);
}

// A raw move of -100 is worth between -30 and -200, so the box from 10 to 10 becomes -190 to -20.
// Both ends lie beyond the wall at 0 and the box closes there. Even the slowest reading overshoots
// by 20, and dividing by 0.3 turns that back into raw units.
TEST(Zeigerschaetzung, PinnedAgainstAWallTheBoxCollapsesAndNamesTheEdge) {
  const auto b = Arbeitsbereich::einer(1920, 1080);
  Zeigerschaetzung z(b, 1, {10, 500}, {10, 500});
  EXPECT_TRUE(z.waendeGeltenX());
  EXPECT_TRUE(z.waendeGeltenY());
  const auto s = z.bewege(-100, 0, 0.3, 2.0);
  EXPECT_DOUBLE_EQ(s.abgeschnittenX, -20 / 0.3);
  EXPECT_EQ(z.von.x, 0);
  EXPECT_EQ(z.bis.x, 0);
  EXPECT_EQ(s.kante, Kante::links);
  EXPECT_TRUE(z.sicherX());

  // Without a starting box each reachable point is possible, so nothing is certain yet.
  Zeigerschaetzung ganz(b, 1);
  EXPECT_EQ(ganz.von, (Punkt{0, 0}));
  EXPECT_EQ(ganz.bis, (Punkt{1919, 1079}));
  EXPECT_FALSE(ganz.sicher());
}

// With heights of 1080 and 800 the right-hand end depends on the row: at y 900 only the first
// screen is there. The walls in x therefore do not count, and a move far past x 0 gives neither a
// cut nor an edge.
TEST(Zeigerschaetzung, ScreensOfDifferentHeightsHaveNoSideWalls) {
  const Arbeitsbereich b{{schirm(0, 0, 1920, 1080), schirm(1920, 0, 1280, 800)}};
  Zeigerschaetzung z(b, 1, {5, 5}, {5, 5});
  EXPECT_FALSE(z.waendeGeltenX());
  const auto s = z.bewege(-100, 0, 0.3, 2.0);
  EXPECT_EQ(s.abgeschnittenX, 0);
  EXPECT_FALSE(s.kante);
}

}  // namespace
