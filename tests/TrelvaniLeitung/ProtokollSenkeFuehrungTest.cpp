// The logging sink in front of the shared steering: click fields on presses
// and the key statistics on focus loss, only from the steering it is given.
#include <gtest/gtest.h>

#include "SitzungsTestStuetzen.h"
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"
#include "TrelvaniLeitung/Senken/StummerEinspieler.h"
#include "TrelvaniLeitung/Senken/VirtuellerZeiger.h"

namespace {

using namespace SitzungsTest;
using namespace TrelvaniLeitung;
using TrelvaniFuehrung::Eingabe;

TEST(ProtokollSenke, ClickFieldsComeFromTheSteeringBehindIt) {
  Ereignisse log;
  Trelvani::ManualClock uhr;
  std::uint64_t wand = 50'000;
  auto fuehrung = VirtuellerZeiger::neu(1920, 1080, 65);
  ProtokollSenke senke(fuehrung, fuehrung, "log", uhr, [&] { return wand; });
  senke.zaehleKlicksVon(fuehrung);
  senke.fokusErhalten(TrelvaniFuehrung::Punkt{500, 500});

  senke.spiele(Eingabe::Maustaste{0, true, 10, 10}, 1000);
  auto z = log.letztes("rx.button");
  EXPECT_EQ(z.at("n"), "1");
  EXPECT_EQ(z.count("hostGapMs"), 0u);
  EXPECT_EQ(z.count("hereGapMs"), 0u);
  EXPECT_EQ(z.at("x"), "500");

  wand += 180;
  senke.spiele(Eingabe::Maustaste{0, false, 10, 10}, 1100);
  EXPECT_EQ(log.letztes("rx.button").count("n"), 0u);  // releases carry no click fields
  senke.spiele(Eingabe::Maustaste{0, true, 11, 10}, 1200);
  z = log.letztes("rx.button");
  EXPECT_EQ(z.at("n"), "2");
  EXPECT_EQ(z.at("hostGapMs"), "200");
  EXPECT_EQ(z.at("hereGapMs"), "180");

  // A host gap of 5000 ms or more is left out.
  senke.spiele(Eingabe::Maustaste{0, true, 11, 10}, 6200);
  z = log.letztes("rx.button");
  EXPECT_EQ(z.at("n"), "1");
  EXPECT_EQ(z.count("hostGapMs"), 0u);
}

TEST(ProtokollSenke, KeyStatisticsOnFocusLossOnlyWhenChanged) {
  Ereignisse log;
  auto fuehrung = VirtuellerZeiger::neu(1920, 1080, 65);
  ProtokollSenke senke(fuehrung, fuehrung, "log");
  senke.zaehleKlicksVon(fuehrung);
  senke.fokusErhalten(std::nullopt);
  senke.fokusVerloren("edge");
  EXPECT_EQ(log.anzahl("kbd.keys"), 0u);

  senke.spiele(Eingabe::Taste{0x00, true, 0, "a"}, 0);
  senke.spiele(Eingabe::Taste{0x00, false, 0, "a"}, 0);
  senke.spiele(Eingabe::Taste{0x3F, true, 0, std::nullopt}, 0);
  senke.fokusVerloren("edge");
  const auto k = log.letztes("kbd.keys");
  const std::map<std::string, std::string> erwartet{
      {"n", "2"},       {"chars", "0"}, {"xlat", "0"}, {"seq", "0"},      {"missing", "0"},
      {"unknown", "1"}, {"hostDead", "0"}, {"uni", "0"}, {"layout", "-"}, {"sink", "log"}};
  for (const auto& [feld, wert] : erwartet) EXPECT_EQ(k.at(feld), wert) << feld;
  senke.fokusVerloren("edge");
  EXPECT_EQ(log.anzahl("kbd.keys"), 1u);
}

TEST(ProtokollSenke, WithoutTheSteeringGivenNoClicksOrKeys) {
  Ereignisse log;
  auto fuehrung = VirtuellerZeiger::neu(1920, 1080, 65);
  auto huelle = std::make_shared<FakeSenke>();
  ProtokollSenke senke(huelle, fuehrung, "log");
  fuehrung->spiele(Eingabe::Taste{0x00, true, 0, std::nullopt}, 0);
  senke.spiele(Eingabe::Maustaste{0, true, 10, 10}, 1000);
  EXPECT_EQ(log.letztes("rx.button").count("n"), 0u);
  senke.fokusVerloren("edge");
  EXPECT_EQ(log.anzahl("kbd.keys"), 0u);
}

TEST(VirtuellerZeiger, OneSilentScreenWithTheGivenEdgeDistance) {
  auto f = VirtuellerZeiger::neu(800, 600, 30);
  EXPECT_EQ(f->arbeitsbereich(), TrelvaniFuehrung::Arbeitsbereich::einer(800, 600));
  EXPECT_EQ(f->position(), (TrelvaniFuehrung::Punkt{400, 300}));
  EXPECT_EQ(f->bauart(), TrelvaniFuehrung::TastaturBauart::iso);
  EXPECT_EQ(f->kommando(), TrelvaniFuehrung::KommandoZuordnung::strg);
  EXPECT_DOUBLE_EQ(f->druck().schwelle, 30);
  std::vector<TrelvaniFuehrung::Kantenmeldung> kanten;
  f->beiKante = [&](const TrelvaniFuehrung::Kantenmeldung& m) { kanten.push_back(m); };
  f->spiele(Eingabe::Bewegung{-430, 0}, 0);
  ASSERT_EQ(kanten.size(), 1u);
  EXPECT_EQ(kanten[0].kante, TrelvaniFuehrung::Kante::links);
  StummerEinspieler s;
  EXPECT_EQ(s.achsenMax(), 65535);
}

}  // namespace
