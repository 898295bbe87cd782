#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// However the file's bytes are cut into reads, the lines are the same: a
// character split between two reads stays whole, a line too long to take
// is counted once and passed over up to its line feed, never held whole.
TEST(Befehlsfolge, TheCutBetweenReadsChangesNoLineAndALongLineIsPassedOver) {
  const std::string lang(Befehlsfolge::laengsteZeile + 10, 'x');
  const struct {
    const char* name;
    std::vector<std::string> stuecke;
    Zeilen zeilen;
    std::size_t uebersprungen;
  } faelle[] = {
      {"split character", {"gr\xC3", "\xBC\xC3\x9F\n"}, {"gr\xC3\xBC\xC3\x9F"}, 0},
      {"split line end", {"status\r", "\nende\n"}, {"status", "ende"}, 0},
      {"long line in pieces", {"a\n" + lang.substr(0, 3000), lang.substr(3000), lang, "\nb\n"}, {"a", "b"}, 1},
      {"two long lines", {lang + "\n" + lang + "\nende\n"}, {"ende"}, 2},
      {"longest line taken", {std::string(Befehlsfolge::laengsteZeile - 1, 'y') + "\n"},
       {std::string(Befehlsfolge::laengsteZeile - 1, 'y')}, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Piece by piece, and byte by byte.
    for (const bool einzeln : {false, true}) {
      Befehlsfolge folge;
      Zeilen zeilen;
      std::size_t uebersprungen = 0;
      std::size_t groessterRest = 0;
      for (const auto& stueck : f.stuecke) {
        for (std::size_t i = 0; i < stueck.size(); i += einzeln ? 1 : stueck.size()) {
          auto s = folge.weiter(std::string_view(stueck).substr(i, einzeln ? 1 : stueck.size()));
          zeilen.insert(zeilen.end(), s.zeilen.begin(), s.zeilen.end());
          uebersprungen += s.uebersprungen;
          groessterRest = std::max(groessterRest, folge.rest.size());
        }
      }
      EXPECT_EQ(zeilen, f.zeilen);
      EXPECT_EQ(uebersprungen, f.uebersprungen);
      EXPECT_LE(groessterRest, Befehlsfolge::laengsteZeile);
    }
  }
  // The whole file again, grown by the rest of a split character.
  Befehlsfolge folge;
  EXPECT_EQ(folge.schritt(inhalt("gr\xC3")).zeilen, Zeilen{});
  EXPECT_EQ(folge.schritt(inhalt("gr\xC3\xBC\n")).zeilen, Zeilen{"gr\xC3\xBC"});
}
