/*
 * Pins down the geometry of the setup window: its size, where controls sit at several dpi values,
 * and which optional controls exist for a given combination of seven flags. Two helpers switch the
 * flags all off or all on, so the fixed tables cover both extremes, while a sweep over the
 * combinations checks presence and bounds. Further tests tie the flags to the contents of a view
 * and check the numeric identifiers of the elements.
 */
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungslayout.h"

#include <gtest/gtest.h>

using namespace TrelvaniWindowsOberflaeche;
using El = Einrichtungselement;

namespace {

Einrichtungslayout ohne(int dpi) { return Einrichtungslayout::rechne(dpi, false, false, false, false, false, false, false); }
Einrichtungslayout alles(int dpi) { return Einrichtungslayout::rechne(dpi, true, true, true, true, true, true, true); }

}  // namespace

TEST(Einrichtungslayout, PlacesAt96And144Dpi) {
  struct Fall {
    const char* name;
    Einrichtungslayout layout;
    int breite, hoehe;
    std::vector<std::pair<El, Fensterstelle>> stellen;
  };
  // Sizes scale by dpi / 96, and the 120 dpi row shows that edges are rounded, not heights. At 96
  // dpi the status line spans y 16 to 38, which becomes 20 to 47.5, rounded to 48, so its height
  // is 28. The host line runs from 48 to 60 * 1.25 = 75 and gets 27. Rounding each height alone
  // would let neighbours overlap. The last row has half the 96 dpi size because 30 is raised to
  // 48.
  const Fall faelle[] = {
      {"96 plain", ohne(96), 460, 322,
       {{El::status, {16, 16, 428, 22}},
        {El::autostart, {28, 114, 404, 22}},
        {El::zwischenablage, {28, 140, 404, 22}},
        {El::kommandoStrg, {28, 206, 194, 22}},
        {El::gekoppelteKeine, {28, 272, 404, 22}},
        {El::gekoppelteGruppe, {16, 248, 428, 58}}}},
      {"96 all", alles(96), 460, 782,
       {{El::hinweis, {16, 86, 428, 44}},
        {El::annahme, {16, 134, 428, 44}},
        {El::aktualisierung, {16, 186, 270, 22}},
        {El::laden, {294, 182, 150, 30}},
        {El::kopplungGruppe, {16, 220, 428, 170}},
        {El::kopplungZahl, {28, 292, 404, 48}},
        {El::stimmt, {184, 348, 120, 30}},
        {El::entfernen, {242, 724, 190, 30}}}},
      {"144 plain", ohne(144), 690, 483,
       {{El::status, {24, 24, 642, 33}}, {El::autostart, {42, 171, 606, 33}}, {El::gekoppelteGruppe, {24, 372, 642, 87}}}},
      {"144 all", alles(144), 690, 1173,
       {{El::hinweis, {24, 129, 642, 66}}, {El::stimmt, {276, 522, 180, 45}}, {El::entfernen, {363, 1086, 285, 45}}}},
      {"120 plain", ohne(120), 575, 403,
       {{El::status, {20, 20, 535, 28}}, {El::host, {20, 48, 535, 27}}, {El::eigenerName, {20, 75, 535, 28}}}},
      {"30 counts as 48", ohne(30), 230, 161, {}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(f.layout.breite, f.breite) << f.name;
    EXPECT_EQ(f.layout.hoehe, f.hoehe) << f.name;
    for (const auto& [element, stelle] : f.stellen) {
      // A missing element has to end the test here, because at() on the next line would throw for
      // it.
      ASSERT_TRUE(f.layout.stellen.count(element)) << f.name << static_cast<int>(element);
      EXPECT_EQ(f.layout.stellen.at(element), stelle) << f.name << " " << static_cast<int>(element);
    }
  }
}

TEST(Einrichtungslayout, OptionalPartsAndBounds) {
  for (int dpi : {96, 120, 144, 192}) {
    // Seven flags give 128 masks, and bit i becomes the flag argument at position i. Mask 34, for
    // example, has bits 1 and 5 set and so asks for the pairing group and the list of paired
    // computers.
    for (int maske = 0; maske < 128; ++maske) {
      const auto bit = [&](int i) { return (maske >> i & 1) != 0; };
      const auto l = Einrichtungslayout::rechne(dpi, bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6));
      const Fensterstelle alles{0, 0, l.breite, l.hoehe};
      for (const auto& [e, s] : l.stellen) EXPECT_TRUE(alles.enthaelt(s)) << dpi << " " << static_cast<int>(e);
      EXPECT_EQ(l.stellen.count(El::hinweis), bit(0) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::stimmt), bit(1) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::kopplungGruppe), bit(1) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::autostartHinweis), bit(2) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::zwischenablageHinweis), bit(3) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::annahme), bit(4) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::gekoppelteListe), bit(5) ? 1u : 0u);
      EXPECT_EQ(l.stellen.count(El::entfernen), bit(5) ? 1u : 0u);
      // The list and the note that replaces it exclude each other, so exactly one of them is
      // placed.
      EXPECT_EQ(l.stellen.count(El::gekoppelteKeine), bit(5) ? 0u : 1u);
      EXPECT_EQ(l.stellen.count(El::laden), bit(6) ? 1u : 0u);
      // The status line must end on the very pixel where the host line starts, at each dpi in the
      // loop. Touching edges do not count as an intersection.
      EXPECT_EQ(l.stellen.at(El::status).unten(), l.stellen.at(El::host).y);
      EXPECT_FALSE(l.stellen.at(El::status).schneidet(l.stellen.at(El::host)));
    }
  }
}

TEST(Einrichtungslayout, FlagsFromTheView) {
  Einrichtungsansicht a;
  a.annahme = "x";
  a.gekoppelte = {"M  (k)"};
  // A filled annahme text and a non-empty gekoppelte list turn on the fifth and sixth flags; the
  // untouched fields leave theirs off.
  EXPECT_EQ(Einrichtungslayout::rechne(96, a), Einrichtungslayout::rechne(96, false, false, false, false, true, true, false));
  a.kopplungSichtbar = true;
  a.hinweis = "h";
  EXPECT_EQ(Einrichtungslayout::rechne(96, a), Einrichtungslayout::rechne(96, true, true, false, false, true, true, false));
}

TEST(Einrichtungselement, IdentifiersAndOperability) {
  EXPECT_EQ(alleElemente().size(), 24u);
  EXPECT_EQ(alleElemente().front(), El::status);
  EXPECT_EQ(alleElemente().back(), El::entfernen);
  EXPECT_EQ(einrichtungselement(1013), El::stimmt);
  // The numbers have gaps: one without an element yields an empty result rather than a neighbour.
  EXPECT_EQ(einrichtungselement(1008), std::nullopt);
  int bedienbare = 0;
  for (auto e : alleElemente()) bedienbare += bedienbar(e) ? 1 : 0;
  EXPECT_EQ(bedienbare, 9);
  EXPECT_TRUE(bedienbar(El::gekoppelteListe));
  EXPECT_FALSE(bedienbar(El::kopplungZahl));
}
