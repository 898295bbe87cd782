#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <variant>

namespace {

using namespace TrelvaniWindowsEingabe;
namespace F = TrelvaniFuehrung;
namespace R = TrelvaniWindowsRegeln;
using F::Eingabe;
using S = R::Eingabeschritt;
using W = WindowsEingabefuehrung;

// Records what the steering injects; can refuse part of a key batch and
// report keys and buttons as still down.
class Aufnahme : public WindowsGeraet {
 public:
  struct Ruf {
    std::string art;
    std::int64_t a = 0, b = 0;
    std::vector<S> schritte;
  };

  Pixel zeigerLesen() override {
    rufe.push_back({"lesen"});
    return cursor;
  }
  void zeigerAbsolut(std::int64_t x, std::int64_t y) override {
    rufe.push_back({"absolut", x, y});
    steht = {x, y};
  }
  void mausknopf(const Mausbefehl& m) override {
    rufe.push_back({"knopf", m.kennzeichen, m.daten});
    klicks.push_back({m.kennzeichen, steht});
  }
  void rad(std::int32_t s, std::int32_t w) override { rufe.push_back({"rad", s, w}); }
  void tasten(const std::vector<S>& s) override {
    if (s.empty()) return;
    rufe.push_back({"tasten", 0, 0, s});
    if (nimmNur && *nimmNur < static_cast<std::int64_t>(s.size())) {
      const auto n = *nimmNur;
      nimmNur.reset();
      throw Geraetefehler("SendInput(" + std::to_string(n) + "/" + std::to_string(s.size()) + ")", 5, n);
    }
  }
  std::optional<bool> numlockAn() const override { return true; }
  std::optional<bool> gehalten(WindowsTaste t) const override { return klemmt.count(t.scancode) > 0; }
  std::optional<bool> gehalten(F::Mausknopf) const override { return false; }

  std::vector<std::string> arten() const {
    std::vector<std::string> a;
    for (const auto& r : rufe) a.push_back(r.art);
    return a;
  }

  Pixel cursor{100, 100};
  // Where the pointer stands (absolute-move values) and where each button went.
  std::optional<std::pair<std::int64_t, std::int64_t>> steht;
  std::vector<std::pair<std::int64_t, std::optional<std::pair<std::int64_t, std::int64_t>>>> klicks;
  std::optional<std::int64_t> nimmNur;
  std::set<std::uint16_t> klemmt;
  std::vector<Ruf> rufe;
};

const R::WindowsTaste umschalt = R::WindowsTaste::umschaltLinks;

class Fuehrung : public testing::Test {
 protected:
  explicit Fuehrung(R::WindowsDesktop d = {{{{0, 0, 1000, 800}, 96}}})
      : f(geraet, d, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0) {
    f.beiSchuld = [this](const W::Schuldmeldung& m) { meldungen.push_back(m); };
  }
  bool spiele(Eingabe e) { return f.spiele(e, 1000); }

  std::shared_ptr<Aufnahme> geraet = std::make_shared<Aufnahme>();
  W f;
  std::vector<W::Schuldmeldung> meldungen;
};

TEST_F(Fuehrung, LocalPointerUseDropsTheHostEventThenTheRealCursorIsRead) {
  spiele(Eingabe::Bewegung{5, 0});
  EXPECT_EQ(geraet->arten(), (std::vector<std::string>{"lesen", "absolut"}));
  geraet->rufe.clear();
  f.hand().melde(F::Geraeteklasse::zeiger, 7);
  EXPECT_TRUE(spiele(Eingabe::Bewegung{5, 0}));
  EXPECT_TRUE(geraet->rufe.empty());
  EXPECT_EQ(f.zaehler().wegenHandVerworfen, 1);
  geraet->cursor = {300, 200};
  spiele(Eingabe::Bewegung{1, 0});
  EXPECT_EQ(geraet->arten(), (std::vector<std::string>{"lesen", "absolut"}));
  EXPECT_NEAR(f.position().x, 301, 1e-9);
  // A key press during local mouse use still goes in.
  geraet->rufe.clear();
  f.hand().melde(F::Geraeteklasse::zeiger, 8);
  EXPECT_TRUE(spiele(Eingabe::Taste{0x00, true, 0, std::nullopt}));
  EXPECT_EQ(geraet->arten(), (std::vector<std::string>{"tasten"}));
}

TEST_F(Fuehrung, PointerWritesButtonsWheelAndSpecialKeys) {
  spiele(Eingabe::Bewegung{5, 0});
  spiele(Eingabe::Bewegung{0.2, 0});  // the same pixel
  EXPECT_EQ(f.zaehler().zeigerGeschrieben, 1);
  EXPECT_EQ(f.zaehler().zeigerUnveraendert, 1);
  geraet->rufe.clear();
  EXPECT_FALSE(spiele(Eingabe::Maustaste{5, true, 0, 0}));
  EXPECT_TRUE(geraet->rufe.empty());

  EXPECT_TRUE(spiele(Eingabe::Sondertaste{0, true, false, 0}));
  EXPECT_TRUE(spiele(Eingabe::Sondertaste{0, true, true, 0}));  // repeat: nothing
  EXPECT_EQ(geraet->rufe.size(), 1u);
  EXPECT_TRUE(f.etwasUnten());
  EXPECT_TRUE(spiele(Eingabe::Sondertaste{0, false, true, 0}));
  EXPECT_EQ(geraet->rufe.back().schritte, (std::vector<S>{S::taste({0x30, true}, false)}));
  EXPECT_FALSE(f.etwasUnten());

  geraet->rufe.clear();
  f.setzePunkteJeRaste(240);
  spiele(Eingabe::Rollen{0, 1});
  EXPECT_TRUE(geraet->rufe.empty());
  spiele(Eingabe::Rollen{0, 1});
  ASSERT_EQ(geraet->rufe.size(), 1u);
  EXPECT_EQ(geraet->rufe[0].a, 1);
}

TEST_F(Fuehrung, LandingPointIsClampedAndAlwaysWritten) {
  f.fokusErhalten(F::Punkt{5000, 400});
  EXPECT_NEAR(f.position().x, 999, 1e-9);
  geraet->rufe.clear();
  f.fokusErhalten(F::Punkt{5000, 400});
  EXPECT_EQ(geraet->arten(), (std::vector<std::string>{"absolut"}));
}

class ZweiBildschirme : public Fuehrung {
 protected:
  ZweiBildschirme() : Fuehrung(R::WindowsDesktop{{{{0, 0, 1000, 800}, 96}, {{1000, 0, 1000, 800}, 192}}}) {}
};

TEST_F(ZweiBildschirme, MovesOverAMonitorOfTwiceTheScaleCoverTwiceThePoints) {
  f.fokusErhalten(F::Punkt{1500, 400});
  f.spiele(Eingabe::Bewegung{10, 0}, 1000);
  EXPECT_NEAR(f.position().x, 1520, 1e-9);
  // Same monitors again: the pointer stays, the work area is reported, the cursor is read before the next move.
  std::optional<F::Arbeitsbereich> gemeldet;
  f.beiGeometrie = [&](const F::Arbeitsbereich& a) { gemeldet = a; };
  f.neuerDesktop(f.raum().desktop);
  EXPECT_TRUE(gemeldet);
  EXPECT_NEAR(f.position().x, 1520, 1.0);
  geraet->rufe.clear();
  f.spiele(Eingabe::Bewegung{1, 0}, 1000);
  EXPECT_EQ(geraet->rufe.front().art, "lesen");
}

// On the monitor of twice the scale every distance of the edge pressure is
// doubled in work-area points (the 65-point threshold, the 3-point drain
// zone) and the reported distance is given back in reference points.
TEST_F(ZweiBildschirme, EdgePressureOnAMonitorOfTwiceTheScale) {
  std::vector<F::Kantenmeldung> meldungen;
  f.beiKante = [&](const F::Kantenmeldung& m) { meldungen.push_back(m); };
  f.fokusErhalten(F::Punkt{1900, 400});
  struct Schritt {
    double dx;   // host points, each 2 work-area points here
    double x;    // the position after it
    std::size_t meldungen;
  };
  const std::vector<Schritt> schritte{
      {50, 1999, 0},    // to the edge (1999: one reference pixel from it), 1 point of pressure
      {30, 1999, 0},    // 61
      {30, 1999, 0},    // 121: over 65, under the doubled 130
      {-2.5, 1994, 0},  // 5 points inwards, within the doubled zone (7): 121 - 2 x 5 = 111
      {15, 1999, 1},    // 5 back to the edge, 25 cut: 136
      {15, 1999, 1},    // one report per press
  };
  for (const auto& s : schritte) {
    f.spiele(Eingabe::Bewegung{s.dx, 0}, 1000);
    EXPECT_NEAR(f.position().x, s.x, 1e-9) << s.dx;
    EXPECT_EQ(meldungen.size(), s.meldungen) << s.dx;
  }
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0].kante, F::Kante::rechts);
  EXPECT_NEAR(meldungen[0].position.x, 1999, 1e-9);
  EXPECT_NEAR(meldungen[0].restweg, 68, 1e-9);  // 136 work-area points at twice the scale
}

TEST_F(Fuehrung, FocusLossReleasesButtonFirstThenKeysAndOwesNothing) {
  spiele(Eingabe::Maustaste{0, true, 0, 0});
  spiele(Eingabe::Modifier{R::LeitungsModifier::umschalt});
  spiele(Eingabe::Taste{0x00, true, R::LeitungsModifier::umschalt, std::nullopt});
  geraet->rufe.clear();
  f.fokusVerloren("test");
  ASSERT_EQ(geraet->arten(), (std::vector<std::string>{"knopf", "tasten"}));
  EXPECT_EQ(geraet->rufe[0].a, 0x4);
  EXPECT_EQ(geraet->rufe[1].schritte, (std::vector<S>{S::taste({0x1E, false}, false), S::taste(umschalt, false)}));
  EXPECT_EQ(f.offeneSchuld(), 0);
  EXPECT_TRUE(meldungen.empty());
}

TEST_F(Fuehrung, RefusedAndStuckReleasesAreOwedAndSettledLater) {
  // Four keys held; Windows takes two releases, and the first of those still reads as down.
  spiele(Eingabe::Taste{0x00, true, R::LeitungsModifier::umschalt, std::nullopt});
  spiele(Eingabe::Taste{0x01, true, R::LeitungsModifier::umschalt, std::nullopt});
  spiele(Eingabe::Taste{0x02, true, R::LeitungsModifier::umschalt, std::nullopt});
  geraet->nimmNur = 2;
  geraet->klemmt = {0x1E};
  f.fokusVerloren("test");
  EXPECT_EQ(f.offeneSchuld(), 3);  // 0x1E stuck, 0x20 and Shift refused
  EXPECT_EQ(f.zaehler().loslassenGescheitert, 3);
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0], W::Schuldmeldung(W::Offen{3}));

  // While the host holds a key nothing is sent.
  spiele(Eingabe::Taste{0x03, true, 0, std::nullopt});
  geraet->rufe.clear();
  EXPECT_EQ(f.begleicheSchuld(), 3);
  EXPECT_TRUE(geraet->rufe.empty());
  spiele(Eingabe::Taste{0x03, false, 0, std::nullopt});

  geraet->klemmt.clear();
  EXPECT_EQ(f.begleicheSchuld(), 0);
  EXPECT_EQ(f.zaehler().loslassenNachgeholt, 3);
}

TEST_F(Fuehrung, LocalInputDropsTheDebtOfItsDeviceOnly) {
  spiele(Eingabe::Maustaste{1, true, 0, 0});
  spiele(Eingabe::Taste{0x00, true, 0, std::nullopt});
  f.allesLoslassenUndMerken();
  EXPECT_EQ(f.offeneSchuld(), 2);  // delivered, yet remembered
  f.hand().melde(F::Geraeteklasse::zeiger, 1);
  f.verarbeiteHand();
  EXPECT_EQ(meldungen.back(), W::Schuldmeldung(W::Verfallen{1}));
  EXPECT_EQ(f.offeneSchuld(), 1);
  geraet->rufe.clear();
  EXPECT_EQ(f.begleicheSchuld(), 0);
  EXPECT_EQ(geraet->rufe.back().schritte, (std::vector<S>{S::taste({0x1E, false}, false)}));
}

}  // namespace

namespace {

// The same host events played one by one and with the pointer writes merged:
// the same positions, edge reports and device calls apart from the left-out
// writes, and the button and key in their place between the moves.
TEST(FuehrungGesammelt, MergedWritesEndWhereTheSingleOnesDoIncludingEdgeReportsAndClamping) {
  const std::vector<Eingabe> folge{
      Eingabe::Bewegung{300, 10}, Eingabe::Bewegung{400, -20}, Eingabe::Bewegung{200, 5},  // clamped at x 999
      Eingabe::Bewegung{30, 0},   Eingabe::Bewegung{30, 0},                                // edge pressure 61 ...
      Eingabe::Bewegung{-2, 0},   Eingabe::Bewegung{10, 0},                                // ... drains, then 65+
      Eingabe::Maustaste{0, true, 0, 0}, Eingabe::Bewegung{-100, 50}, Eingabe::Bewegung{-3000, 0},
      Eingabe::Maustaste{0, false, 0, 0}, Eingabe::Taste{0x00, true, 0, std::nullopt},
      Eingabe::Bewegung{5, 5},    Eingabe::Taste{0x00, false, 0, std::nullopt}, Eingabe::Bewegung{7, 7},
  };
  struct Lauf {
    std::shared_ptr<Aufnahme> geraet = std::make_shared<Aufnahme>();
    W f{geraet, {{{{0, 0, 1000, 800}, 96}}}, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0};
    std::vector<F::Kantenmeldung> kanten;
    std::vector<F::Punkt> positionen;
    Lauf() {
      f.beiKante = [this](const F::Kantenmeldung& m) { kanten.push_back(m); };
      f.fokusErhalten(F::Punkt{500, 400});
    }
  };
  Lauf einzeln, gesammelt;
  gesammelt.f.sammle();
  for (const auto& e : folge) {
    einzeln.f.spiele(e, 1000);
    gesammelt.f.spiele(e, 1000);
    einzeln.positionen.push_back(einzeln.f.position());
    gesammelt.positionen.push_back(gesammelt.f.position());
  }
  gesammelt.f.gibFrei();
  EXPECT_EQ(gesammelt.positionen, einzeln.positionen);
  EXPECT_EQ(einzeln.kanten.size(), 2u);  // the right edge, then the left one
  EXPECT_EQ(gesammelt.kanten, einzeln.kanten);

  // Everything but the pointer writes is the same, in the same order; each
  // run of writes ends on the same pixel.
  const auto verdichtet = [](const std::vector<Aufnahme::Ruf>& rufe) {
    std::vector<std::string> aus;
    for (std::size_t i = 0; i < rufe.size(); ++i) {
      const auto& r = rufe[i];
      if (r.art == "absolut" && i + 1 < rufe.size() && rufe[i + 1].art == "absolut") continue;
      aus.push_back(r.art + " " + std::to_string(r.a) + "," + std::to_string(r.b));
    }
    return aus;
  };
  EXPECT_EQ(verdichtet(gesammelt.geraet->rufe), verdichtet(einzeln.geraet->rufe));
  EXPECT_LT(gesammelt.geraet->rufe.size(), einzeln.geraet->rufe.size());
  const auto z = gesammelt.f.zaehler();
  EXPECT_EQ(z.zeigerGeschrieben + z.zeigerZusammengefasst, einzeln.f.zaehler().zeigerGeschrieben);
  EXPECT_GE(z.zeigerZusammengefasst, 4);
}

// Local hand use part-way through a batch of merged moves. Unmerged, every
// host write went out before the user's own motion; merged, the write still
// waiting must not come after it. Both runs end with the pointer in the same
// place, every button lands where it did unmerged, and after a local pointer
// report no host write goes out before the real cursor is read again. The
// wake-up's own drain follows the batch in both runs.
TEST(FuehrungGesammelt, LocalHandUseMidBatchEndsLikeTheUnmergedRun) {
  struct Hand {
    F::Geraeteklasse klasse;
    R::Pixel stelle;  // where the user puts the pointer (pointer use only)
  };
  using Schritt = std::variant<Eingabe, Hand>;
  const auto zeiger = [](std::int64_t x, std::int64_t y) { return Hand{F::Geraeteklasse::zeiger, {x, y}}; };
  const Hand tippen{F::Geraeteklasse::tastatur, {}};
  const Eingabe links{Eingabe::Maustaste{0, true, 0, 0}}, linksLos{Eingabe::Maustaste{0, false, 0, 0}};
  const struct {
    const char* fall;
    std::vector<Schritt> schritte;
  } faelle[] = {
      {"the batch ends right after the user's move",
       {Eingabe::Bewegung{40, 0}, Eingabe::Bewegung{40, 10}, zeiger(700, 300)}},
      {"host moves go on from the user's pointer",
       {Eingabe::Bewegung{40, 0}, Eingabe::Bewegung{40, 10}, zeiger(700, 300), Eingabe::Bewegung{5, 5},
        Eingabe::Bewegung{5, 0}}},
      {"a drag released right after the user's move",
       {links, Eingabe::Bewegung{30, 0}, Eingabe::Bewegung{30, 0}, zeiger(100, 600), linksLos}},
      {"a drag that goes on after the user's move",
       {Eingabe::Bewegung{10, 0}, links, Eingabe::Bewegung{30, 0}, Eingabe::Bewegung{30, 0}, zeiger(100, 600),
        Eingabe::Bewegung{20, 0}, Eingabe::Bewegung{20, 0}, linksLos}},
      {"a click behind merged moves, then the user",
       {Eingabe::Bewegung{25, 0}, Eingabe::Bewegung{25, 0}, links, linksLos, Eingabe::Bewegung{5, 0},
        Eingabe::Bewegung{5, 0}, zeiger(50, 50)}},
      {"local typing keeps the waiting write",
       {Eingabe::Bewegung{40, 0}, Eingabe::Bewegung{40, 10}, tippen}},
      {"local typing between moves and a click",
       {Eingabe::Bewegung{40, 0}, Eingabe::Bewegung{40, 10}, tippen, links, linksLos, Eingabe::Bewegung{3, 3},
        Eingabe::Bewegung{3, 3}}},
  };
  const R::WindowsDesktop desktop{{{{0, 0, 1000, 800}, 96}}};
  struct Lauf {
    explicit Lauf(const R::WindowsDesktop& d) : f{geraet, d, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0} {
      f.fokusErhalten(F::Punkt{500, 400});
    }
    std::shared_ptr<Aufnahme> geraet = std::make_shared<Aufnahme>();
    W f;
    std::vector<F::Punkt> positionen;
  };
  for (const auto& fall : faelle) {
    Lauf einzeln(desktop), gesammelt(desktop);
    gesammelt.f.sammle();
    bool zeigerHand = false;
    for (const auto& schritt : fall.schritte) {
      for (Lauf* l : {&einzeln, &gesammelt}) {
        if (const auto* e = std::get_if<Eingabe>(&schritt)) {
          l->f.spiele(*e, 1000);
        } else {
          const auto& h = std::get<Hand>(schritt);
          if (h.klasse == F::Geraeteklasse::zeiger) {
            l->geraet->cursor = h.stelle;
            l->geraet->steht = desktop.normiert(h.stelle);
            zeigerHand = true;
          }
          l->geraet->rufe.push_back({"hand"});
          l->f.hand().melde(h.klasse, 1);
        }
        l->positionen.push_back(l->f.position());
      }
    }
    gesammelt.f.gibFrei();
    einzeln.f.verarbeiteHand();
    gesammelt.f.verarbeiteHand();

    EXPECT_EQ(gesammelt.positionen, einzeln.positionen) << fall.fall;
    EXPECT_EQ(gesammelt.geraet->steht, einzeln.geraet->steht) << fall.fall;
    EXPECT_EQ(gesammelt.geraet->klicks, einzeln.geraet->klicks) << fall.fall;
    EXPECT_EQ(gesammelt.f.zaehler().handZeiger, zeigerHand ? 1 : 0) << fall.fall;
    if (!zeigerHand) continue;
    const auto& rufe = gesammelt.geraet->rufe;
    auto i = std::find_if(rufe.begin(), rufe.end(), [](const Aufnahme::Ruf& r) { return r.art == "hand"; });
    ASSERT_NE(i, rufe.end()) << fall.fall;
    for (++i; i != rufe.end() && i->art != "lesen"; ++i) EXPECT_NE(i->art, "absolut") << fall.fall;
  }
}

// What the session does on a local report can throw while a merged write
// waits: collecting still ends, so a later single move is written at once
// instead of waiting for a batch that never comes.
TEST(FuehrungGesammelt, AThrowingLocalReportStillEndsCollecting) {
  auto geraet = std::make_shared<Aufnahme>();
  W f{geraet, {{{{0, 0, 1000, 800}, 96}}}, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0};
  f.beiLokalerEingabe = [](F::Geraeteklasse, std::uint64_t) { throw std::runtime_error("session"); };
  f.fokusErhalten(F::Punkt{500, 400});
  f.sammle();
  f.spiele(Eingabe::Bewegung{10, 0}, 1000);
  f.spiele(Eingabe::Bewegung{10, 0}, 1000);
  f.hand().melde(F::Geraeteklasse::tastatur, 1);
  EXPECT_THROW(f.gibFrei(), std::runtime_error);
  f.beiLokalerEingabe = nullptr;
  geraet->rufe.clear();
  f.spiele(Eingabe::Bewegung{10, 0}, 1000);
  EXPECT_EQ(std::count_if(geraet->rufe.begin(), geraet->rufe.end(), [](const Aufnahme::Ruf& r) { return r.art == "absolut"; }), 1);
}

}  // namespace
