// The platform-free steering over a recording injector: absolute writes,
// edge pressure and its hand-back report, buttons, drags, scrolling, keys,
// host settings, focus loss and the uncertain-position reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "TrelvaniFuehrung/Eingabefuehrung.h"

namespace {

using namespace TrelvaniFuehrung;

// Stands in for the input device and writes each call as one line of text, so that a test can
// compare kinds, values and order of the calls in one list.
struct Aufnahme : Einspieler {
  std::vector<std::string> log;
  bool loslassenScheitert = false;
  std::int32_t achsenMax() const override { return 65535; }
  void zeigerAbsolut(std::int32_t x, std::int32_t y) override { merke("abs", x, y); }
  void zeigerRelativ(std::int32_t dx, std::int32_t dy) override { merke("rel", dx, dy); }
  void knopf(std::uint16_t code, bool g) override { merke("knopf", code, g); }
  void taste(std::uint16_t code, bool g) override { merke("taste", code, g); }
  void rollen(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override {
    log.push_back("rollen " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                  std::to_string(d));
  }
  // Logs before it throws, so a test can see that the release was attempted even when it fails.
  void allesLoslassen() override {
    log.push_back("los");
    if (loslassenScheitert) throw std::runtime_error("geraet weg");
  }
  // Flags arrive here as numbers: pressing button code 272 becomes "knopf 272 1", releasing it
  // "knopf 272 0".
  void merke(const char* was, std::int64_t a, std::int64_t b) {
    log.push_back(std::string(was) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  // Hands over the log and empties it, so the next expectation sees only calls made after this
  // one.
  std::vector<std::string> nimm() { return std::exchange(log, {}); }
};

using L = std::vector<std::string>;

class Fuehrung : public testing::Test {
 protected:
  // Must stay declared before f, because members are initialised in this order and f takes the
  // pointer.
  std::shared_ptr<Aufnahme> geraet = std::make_shared<Aufnahme>();
  // The 65.0 is the distance that must be pushed past an edge before it is reported; the edge
  // tests count against it.
  Eingabefuehrung f{geraet,  Arbeitsbereich::einer(1920, 1080), TastaturBauart::iso, KommandoZuordnung::strg, 1.0, 65.0,
                    {0.14, 0.3, 1.0, 2.0}, true};
  std::vector<Kantenmeldung> kanten;
  std::vector<std::pair<bool, std::string>> bekannt;

  void SetUp() override {
    f.beiKante = [this](const Kantenmeldung& m) { kanten.push_back(m); };
    f.beiPositionBekannt = [this](bool b, const std::string& w) { bekannt.emplace_back(b, w); };
  }
  // Puts the pointer at a known start and throws away the writes of the landing, which would
  // otherwise show up in the test's own expectations.
  void lande(Punkt p) {
    f.fokusErhalten(p);
    geraet->nimm();
  }
  // The time is in milliseconds and matters only where clicks or held drags are tested, so the
  // other tests leave it at 1000.
  bool spiele(Eingabe e, std::uint64_t t = 1000) { return f.spiele(e, t); }
};

TEST_F(Fuehrung, FirstLandingIsAForcedWriteBesideAndOnTheTarget) {
  // Before any landing the position is assumed to be the centre, and nothing has been written for
  // it.
  EXPECT_EQ(f.position(), (Punkt{960, 540}));
  EXPECT_TRUE(geraet->log.empty());
  EXPECT_EQ(f.fokusErhalten(Punkt{100, 200}), (Punkt{100, 200}));
  // Axis value = pixel * 65536 / size, rounded: 100 * 65536 / 1920 = 3413.3 gives 3413, and 200 *
  // 65536 / 1080 = 12136.3 gives 12136. The neighbour 3412 goes out first, so the final write does
  // change the x axis.
  EXPECT_EQ(geraet->nimm(), (L{"rel 0 1", "rel 1 0", "abs 3412 12136", "abs 3413 12136"}));
  EXPECT_EQ(f.fokusErhalten(std::nullopt), (Punkt{100, 200}));
  EXPECT_TRUE(geraet->log.empty());
  // A target outside the area is pulled to its nearest pixel; the largest x is 1919, one less than
  // the width.
  EXPECT_EQ(f.fokusErhalten(Punkt{5000, -3}), (Punkt{1919, 0}));
  // A landing point that is not a number keeps that coordinate.
  EXPECT_EQ(f.fokusErhalten(Punkt{std::nan(""), 50}), (Punkt{1919, 50}));
}

TEST_F(Fuehrung, PushingPastTheOuterEdgeReportsOnceAndPassesThePressureOn) {
  lande({100, 500});
  // From x 100 the move aims at 2100. The pointer stops at 1919 and the remaining 181 go out as a
  // relative move and count as pressure, already above the threshold of 65.
  EXPECT_TRUE(spiele(Eingabe::Bewegung{2000, 0}));
  EXPECT_EQ(f.position().x, 1919);
  EXPECT_EQ(geraet->nimm(), (L{"abs 65502 30341", "rel 181 0"}));
  ASSERT_EQ(kanten.size(), 1u);
  EXPECT_EQ(kanten[0].kante, Kante::rechts);
  EXPECT_DOUBLE_EQ(kanten[0].restweg, 181);
  spiele(Eingabe::Bewegung{50, 0});
  EXPECT_EQ(kanten.size(), 1u);  // one report per press

  // Inside the zone: inward moves drain, moves along the edge keep.
  spiele(Eingabe::Bewegung{-2, 0});
  // The pressure had grown to 181 + 50 = 231; moving inward by 2 takes off twice that distance.
  EXPECT_DOUBLE_EQ(f.druck().weg(), 231 - 4);
  spiele(Eingabe::Bewegung{0, 30});
  EXPECT_DOUBLE_EQ(f.druck().weg(), 227);
  spiele(Eingabe::Bewegung{-17, 0});  // to x 1900: out of the zone
  EXPECT_FALSE(f.druck().laufendeKante());
}

TEST_F(Fuehrung, EdgeThresholdIsTheConfiguredDistance) {
  lande({1900, 500});
  // The first 19 only reach the border at 1919, so just 40 count as pressure. Adding 24 gives 64,
  // still silent, and 1 more reaches 65 and reports.
  spiele(Eingabe::Bewegung{19 + 40, 0});
  EXPECT_TRUE(kanten.empty());
  spiele(Eingabe::Bewegung{24, 0});
  EXPECT_TRUE(kanten.empty());  // 64
  spiele(Eingabe::Bewegung{1, 0});
  ASSERT_EQ(kanten.size(), 1u);  // 65
  EXPECT_EQ(kanten[0].position, (Punkt{1919, 500}));
}

TEST_F(Fuehrung, NonFiniteMovesMoveNothing) {
  lande({500, 500});
  const double unendlich = std::numeric_limits<double>::infinity();
  for (double v : {std::nan(""), unendlich, -unendlich}) {
    // Such a move is accepted, hence true, but changes neither position nor pressure.
    EXPECT_TRUE(spiele(Eingabe::Bewegung{v, v}));
    EXPECT_EQ(f.position(), (Punkt{500, 500}));
  }
  EXPECT_TRUE(kanten.empty());
  // Huge but finite values do count: the position stops at the left border.
  spiele(Eingabe::Bewegung{-1e300, 0});
  EXPECT_EQ(f.position().x, 0);
  EXPECT_EQ(geraet->log.back(), "rel -32768 0");  // the pressure count is held to 16 bits
}

TEST_F(Fuehrung, ButtonsCountClicksAndReleaseHeldDrags) {
  lande({500, 500});
  // An unknown button is refused before anything is written.
  EXPECT_FALSE(spiele(Eingabe::Maustaste{7, true, 0, 0}));
  EXPECT_TRUE(geraet->log.empty());

  EXPECT_TRUE(spiele(Eingabe::Ziehen{0, 10, 0}, 2000));  // before its press: held
  EXPECT_TRUE(geraet->log.empty());
  // The press goes out first and then the drag that waited for it, moving x from 500 to 510: 510 *
  // 65536 / 1920 = 17408. The press's own 50, 50 does not move the pointer.
  spiele(Eingabe::Maustaste{0, true, 50, 50}, 2001);
  EXPECT_EQ(geraet->nimm(), (L{"knopf 272 1", "abs 17408 30341"}));
  EXPECT_EQ(f.letzterKlick(), (LetzterKlick{1, std::nullopt}));
  spiele(Eingabe::Maustaste{0, false, 50, 50}, 2050);
  spiele(Eingabe::Maustaste{0, true, 51, 50}, 2200);
  // The interval runs from press to press, 2200 - 2001 = 199 ms, and one pixel of difference still
  // counts as the same spot.
  EXPECT_EQ(f.letzterKlick(), (LetzterKlick{2, 199}));
}

TEST_F(Fuehrung, ScrollingInFineUnitsAndDetents) {
  // One detent is 120 fine units. The first 60 sends only fine units, the second completes 120 and
  // adds a detent, and the zero scroll writes nothing.
  spiele(Eingabe::Rollen{0, 60});
  spiele(Eingabe::Rollen{0, 60});
  spiele(Eingabe::Rollen{0, 0});
  spiele(Eingabe::Rollen{-40000, 0});  // saturated, then mirrored
  // The last entry is the horizontal pair, limited to 32767 fine units; 32767 / 120 gives 273
  // whole detents.
  EXPECT_EQ(geraet->nimm(), (L{"rollen 60 0 0 0", "rollen 60 1 0 0", "rollen 0 0 32767 273"}));
}

TEST_F(Fuehrung, KeysAndSpecialKeysReachTheInjector) {
  EXPECT_TRUE(spiele(Eingabe::Taste{0x08, true, 0x08, std::nullopt}));
  // The modifier goes down before the key, so the key already arrives with it held.
  EXPECT_EQ(geraet->nimm(), (L{"taste 29 1", "taste 46 1"}));
  // An unknown key only brings the modifiers to the host's flags.
  EXPECT_FALSE(spiele(Eingabe::Taste{0x3F, true, 0, std::nullopt}));
  // The flags of the refused key no longer contain the modifier, so it is released even though the
  // call returns false.
  EXPECT_EQ(geraet->nimm(), (L{"taste 29 0"}));
  EXPECT_TRUE(spiele(Eingabe::Sondertaste{0, true, true, 0}));  // repeat while held: nothing
  EXPECT_FALSE(spiele(Eingabe::Sondertaste{4, true, true, 0}));
  EXPECT_TRUE(geraet->log.empty());
  // Ctrl held by the host goes down before a click.
  spiele(Eingabe::Modifier{0x02});
  // Discards what the modifier change wrote, so the next check shows that the click adds nothing
  // but its button.
  geraet->nimm();
  spiele(Eingabe::Maustaste{1, true, 0, 0});
  EXPECT_EQ(geraet->nimm(), (L{"knopf 273 1"}));
  EXPECT_EQ(f.tasten().zaehler().tasten, 2);
}

TEST_F(Fuehrung, HostDoubleClickTimeOnlyWhenUsable) {
  struct Fall {
    double sekunden;
    std::uint64_t frist;
  };
  // Seconds become milliseconds, 0.3 to 300. Zero, negative, non-finite and overlarge values leave
  // the 500 in place; 1e30 is finite but far beyond what the integer could hold.
  const Fall faelle[] = {{0.3, 300}, {0, 500}, {-1, 500}, {std::nan(""), 500},
                         {std::numeric_limits<double>::infinity(), 500}, {1e30, 500}};
  for (const auto& fall : faelle) {
    // A new steering for each case, so that a limit accepted earlier cannot hide a rejected one.
    Eingabefuehrung g{geraet, Arbeitsbereich::einer(100, 100), TastaturBauart::iso, KommandoZuordnung::strg, 1, 65,
                      {}, true};
    g.hostVorgabe({fall.sekunden, false});
    EXPECT_EQ(g.klicks().fristMs, fall.frist) << fall.sekunden;
    EXPECT_FALSE(g.tasten().zeichenweg);
  }
}

TEST_F(Fuehrung, FocusLossForgetsEverythingEvenWhenTheDeviceFails) {
  lande({500, 500});
  spiele(Eingabe::Taste{0x38, true, 0x01, std::nullopt});
  // No press came before this drag, so it is held back and still waiting when the focus goes.
  spiele(Eingabe::Ziehen{0, 5, 5}, 3000);
  ASSERT_EQ(f.ziehriegel().wartet(), 1);
  geraet->loslassenScheitert = true;
  // The failing release must not keep the steering from clearing its state: modifiers and waiting
  // drags are gone afterwards.
  EXPECT_NO_THROW(f.fokusVerloren("edge"));
  EXPECT_EQ(geraet->log.back(), "los");
  EXPECT_TRUE(f.tasten().gedrueckteModifier().empty());
  EXPECT_EQ(f.ziehriegel().wartet(), 0);
  geraet->loslassenScheitert = false;
  // Other failures of the device reach the caller.
  struct Kaputt : Aufnahme {
    // Fails on the absolute write that an ordinary move causes, so the exception has to pass
    // through spiele.
    void zeigerAbsolut(std::int32_t, std::int32_t) override { throw std::runtime_error("weg"); }
  };
  Eingabefuehrung g{std::make_shared<Kaputt>(), Arbeitsbereich::einer(100, 100), TastaturBauart::iso,
                    KommandoZuordnung::strg, 1, 65, {}, true};
  EXPECT_THROW(g.spiele(Eingabe::Bewegung{1, 1}, 0), std::runtime_error);
}

TEST_F(Fuehrung, DiagonalMoveFromTheTopBorderWritesTheCornerFirst) {
  lande({500, 0});
  spiele(Eingabe::Bewegung{100, 100});
  // The corner keeps the old x and takes the new y: from (500, 0) to (600, 100) the pointer first
  // goes straight down to (500, 100), then sideways.
  const auto ecke = AbsolutAbbildung{{0, 0, 1920, 1080}, 65535}.achsenwerte({500, 100});
  const auto ziel = AbsolutAbbildung{{0, 0, 1920, 1080}, 65535}.achsenwerte({600, 100});
  EXPECT_EQ(geraet->nimm(), (L{"abs " + std::to_string(ecke.first) + " " + std::to_string(ecke.second),
                               "abs " + std::to_string(ziel.first) + " " + std::to_string(ziel.second)}));
  spiele(Eingabe::Bewegung{100, 100});
  EXPECT_EQ(geraet->nimm().size(), 1u);  // deep inside: no corner
}

TEST_F(Fuehrung, LocalHandMakesThePositionUncertainUntilALanding) {
  lande({500, 500});
  std::vector<Geraeteklasse> lokal;
  f.beiLokalerEingabe = [&](Geraeteklasse k, std::uint64_t) { lokal.push_back(k); };
  // Both kinds of local use are passed to the callback, but only the pointer can have moved the
  // cursor, so the keyboard leaves the position known.
  f.meldeLokaleBenutzung(Geraeteklasse::tastatur, 1);
  EXPECT_TRUE(f.positionBekannt());
  f.meldeLokaleBenutzung(Geraeteklasse::zeiger, 2);
  EXPECT_FALSE(f.positionBekannt());
  EXPECT_EQ(lokal.size(), 2u);
  // Relative mode: moves go out as relative counts.
  spiele(Eingabe::Bewegung{10.5, 0});
  // Only whole counts are sent and the fraction is kept: 10.5 sends 10, and the 0.5 left over plus
  // this 0.5 sends 1.
  spiele(Eingabe::Bewegung{0.5, 0});
  EXPECT_EQ(geraet->nimm(), (L{"rel 10 0", "rel 1 0"}));
  f.fokusErhalten(Punkt{10, 10});
  EXPECT_TRUE(f.positionBekannt());
  // Only changes are reported: the landing at the start of the test found the position already
  // known and left no entry.
  EXPECT_EQ(bekannt, (std::vector<std::pair<bool, std::string>>{{false, "local-hand"}, {true, "landing"}}));
}

TEST_F(Fuehrung, PinnedAgainstTwoWallsThePositionIsKnownAgain) {
  // Local use without a measured distance makes the position uncertain, which the pushes below
  // have to resolve.
  f.meldeLokalenWeg(Wegart::ohneWeg, 0, 0, 0);
  // Together 100000 pixels in each direction, far more than the area measures, so the pointer must
  // end in the top left corner wherever it began.
  for (int i = 0; i < 20; ++i) spiele(Eingabe::Bewegung{-5000, -5000});
  EXPECT_TRUE(f.positionBekannt());
  EXPECT_EQ(f.position(), (Punkt{0, 0}));
  EXPECT_EQ(bekannt.back(), (std::pair<bool, std::string>{true, "walls"}));
  // An absolute local report sets the position directly: 8388608 is half of 16777216 and lands in
  // the middle of both axes, with half a pixel of uncertainty left.
  f.meldeLokalenWeg(Wegart::absolut, 8388608, 8388608, 0);
  EXPECT_EQ(f.position(), (Punkt{960, 540}));
  EXPECT_EQ(f.unsicherheit(), (Punkt{0.5, 0.5}));
}

TEST_F(Fuehrung, GeometryChangeReclampsAndWrites) {
  lande({1800, 1000});
  std::vector<Arbeitsbereich> gemeldet;
  f.beiGeometrie = [&](const Arbeitsbereich& b) { gemeldet.push_back(b); };
  f.neuerArbeitsbereich(Arbeitsbereich::einer(1280, 720));
  EXPECT_EQ(f.position(), (Punkt{1279, 719}));
  EXPECT_EQ(gemeldet.size(), 1u);
  // The pointer is written again in the same forced way as a landing, now scaled to the new size:
  // 1279 * 65536 / 1280 = 65484.8 gives 65485.
  EXPECT_EQ(geraet->nimm(), (L{"rel 0 1", "rel 1 0", "abs 65484 65445", "abs 65485 65445"}));
}

}  // namespace

namespace {

// What local mouse use drops, for the pointer lock and the Windows steering
// alike: every host pointer event but a release.
TEST(WeichtDerHand, PointerMotionWheelAndPressesButNoRelease) {
  using E = TrelvaniFuehrung::Eingabe;
  // The flag says whether the event is dropped. A button release has to get through, or a button
  // pressed earlier would stay down; keys and modifiers are not pointer events and pass too.
  const std::vector<std::pair<E, bool>> faelle{
      {E::Bewegung{1, 0}, true},           {E::Ziehen{0, 1, 0}, true},
      {E::Rollen{0, -3}, true},            {E::Maustaste{0, true, 0, 0}, true},
      {E::Maustaste{0, false, 0, 0}, false}, {E::Taste{0x00, true, 0, "a"}, false},
      {E::Modifier{0x20000}, false},       {E::Sondertaste{1, true, false, 0}, false},
  };
  for (const auto& [e, faellt] : faelle) EXPECT_EQ(TrelvaniFuehrung::weichtDerHand(e), faellt) << e.wert.index();
}

}  // namespace
