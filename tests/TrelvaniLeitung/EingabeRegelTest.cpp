/*
 * Pins the input rule as tables: what a start does for each path and reachability, when input is
 * refused, and which path names parse.
 */
#include "TrelvaniLeitung/Eingabe/EingabeRegel.h"

#include <gtest/gtest.h>

using namespace TrelvaniLeitung;

TEST(EingabeRegel, StartAndRefusal) {
  using S = EingabeRegel::Start;
  struct Fall {
    Einspielweg weg;
    bool erreichbar;
    S start;
  };
  // Only an unreachable target separates autoWeg, which waits, from dienst, which aborts;
  // protokoll ignores reachability.
  for (const auto& f : std::vector<Fall>{{Einspielweg::autoWeg, true, S::einspielen},
                                         {Einspielweg::autoWeg, false, S::warten},
                                         {Einspielweg::dienst, true, S::einspielen},
                                         {Einspielweg::dienst, false, S::abbruch},
                                         {Einspielweg::protokoll, true, S::nurMitschreiben},
                                         {Einspielweg::protokoll, false, S::nurMitschreiben}}) {
    EXPECT_EQ(EingabeRegel::beimStart(f.weg, f.erreichbar), f.start) << text(f.weg);
  }
  for (const auto weg : alleEinspielwege()) {
    for (const bool anbindung : {false, true}) {
      for (const bool bereit : {false, true}) {
        // Every path but protokoll needs both flags, so dienst with anbindung true and bereit
        // false still expects "no-input"; a path added to alleEinspielwege() falls under the same
        // demand.
        const bool frei = weg == Einspielweg::protokoll || (anbindung && bereit);
        EXPECT_EQ(EingabeRegel::abweisung(weg, anbindung, bereit),
                  frei ? std::nullopt : std::optional<std::string>("no-input"));
      }
    }
  }
  EXPECT_EQ(einspielweg("dienst"), Einspielweg::dienst);
  EXPECT_EQ(einspielweg("auto"), Einspielweg::autoWeg);
  // An unrecognised spelling, here the capital P, yields nullopt rather than falling back to
  // autoWeg.
  EXPECT_EQ(einspielweg("Protokoll"), std::nullopt);
  EXPECT_EQ(einspielweg(""), std::nullopt);
}
