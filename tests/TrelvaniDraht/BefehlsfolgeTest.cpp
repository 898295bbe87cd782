#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrelvaniDraht/Befehle/Befehlsfolge.h"

using namespace TrelvaniDraht;
using Zeilen = std::vector<std::string>;

namespace {
Befehlsfolge::Lage inhalt(const std::string& text) {
  return Befehlsfolge::Inhalt{Trelvani::Crypto::Bytes(text.begin(), text.end())};
}
}  // namespace

TEST(Befehlsfolge, LinesArriveOnceWhole) {
  Befehlsfolge folge;
  EXPECT_EQ(folge.schritt(inhalt("  STA")).zeilen, Zeilen{});
  EXPECT_EQ(folge.rest, "  STA");
  EXPECT_EQ(folge.schritt(inhalt("  STATUS \r\n\n   \r\nfokus\nha")).zeilen, (Zeilen{"status", "fokus"}));
  EXPECT_EQ(folge.rest, "ha");
  EXPECT_EQ(folge.gelesen, 25u);
  // A shorter file replaced it: read from its start.
  EXPECT_EQ(folge.schritt(inhalt("ende\n")).zeilen, Zeilen{"ende"});
  // Invalid bytes are replaced, never refused.
  const auto mitMuell = folge.schritt(inhalt("ende\nX\xFFY\n")).zeilen;
  EXPECT_EQ(mitMuell, Zeilen{"x\xEF\xBF\xBDy"});
}

TEST(Befehlsfolge, MissingFileResetsAfterThreeAndEndsAfterTwenty) {
  Befehlsfolge folge;
  folge.schritt(inhalt("a\nb"));
  folge.schritt(Befehlsfolge::Fehlt{});
  folge.schritt(Befehlsfolge::Fehlt{});
  EXPECT_EQ(folge.gelesen, 3u);
  folge.schritt(Befehlsfolge::NichtLesbar{});  // unreadable breaks the streak
  EXPECT_EQ(folge.fehltInFolge, 0);
  for (int i = 0; i < 2; ++i) folge.schritt(Befehlsfolge::Fehlt{});
  EXPECT_EQ(folge.gelesen, 3u);
  EXPECT_FALSE(folge.schritt(Befehlsfolge::Fehlt{}).endet);
  EXPECT_EQ(folge.gelesen, 0u);
  EXPECT_EQ(folge.rest, "");
  // The file came back after a short absence: lines from its start.
  EXPECT_EQ(folge.schritt(inhalt("neu\n")).zeilen, Zeilen{"neu"});

  Befehlsfolge weg;
  for (int i = 1; i < Befehlsfolge::endeNach; ++i) EXPECT_FALSE(weg.schritt(Befehlsfolge::Fehlt{}).endet);
  EXPECT_TRUE(weg.schritt(Befehlsfolge::Fehlt{}).endet);
}
