#include "TrelvaniLeitung/Eingabe/EingabeRegel.h"

#include <gtest/gtest.h>

using namespace TrelvaniLeitung;

TEST(EingabeRegel, StartAndRefusal) {
  using S = EingabeRegel::Start;
  struct Fall {
    Eingabeweg weg;
    bool erreichbar;
    S start;
  };
  for (const auto& f : std::vector<Fall>{{Eingabeweg::autoWeg, true, S::einspielen},
                                         {Eingabeweg::autoWeg, false, S::warten},
                                         {Eingabeweg::dienst, true, S::einspielen},
                                         {Eingabeweg::dienst, false, S::abbruch},
                                         {Eingabeweg::protokoll, true, S::nurMitschreiben},
                                         {Eingabeweg::protokoll, false, S::nurMitschreiben}}) {
    EXPECT_EQ(EingabeRegel::beimStart(f.weg, f.erreichbar), f.start) << text(f.weg);
  }
  for (const auto weg : alleEingabewege()) {
    for (const bool anbindung : {false, true}) {
      for (const bool bereit : {false, true}) {
        const bool frei = weg == Eingabeweg::protokoll || (anbindung && bereit);
        EXPECT_EQ(EingabeRegel::abweisung(weg, anbindung, bereit),
                  frei ? std::nullopt : std::optional<std::string>("no-input"));
      }
    }
  }
  EXPECT_EQ(eingabeweg("dienst"), Eingabeweg::dienst);
  EXPECT_EQ(eingabeweg("auto"), Eingabeweg::autoWeg);
  EXPECT_EQ(eingabeweg("Protokoll"), std::nullopt);
  EXPECT_EQ(eingabeweg(""), std::nullopt);
}
