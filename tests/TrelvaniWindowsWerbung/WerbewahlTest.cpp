/*
 * Checks how two command line switches become an advertising mode, and what that mode then
 * permits. Werbewahl::lies turns the switch value and the confirmation into a choice or an error;
 * the choice then says through start what to advertise, and through namenAnKern whether names are
 * passed on. The real service type is guarded twice, once when the switches are read and once more
 * in start.
 */
#include "TrelvaniWindowsWerbung/Werbung/Werbewahl.h"

#include <gtest/gtest.h>

using TrelvaniWindowsWerbung::Werbewahl;
using Fall = Werbewahl::Fehler::Fall;

TEST(Werbewahl, ReadsTheSwitchesByTheTable) {
  struct Zeile {
    std::optional<std::string> wert;
    bool bestaetigt;
    std::variant<Werbewahl, Werbewahl::Fehler> ergebnis;
  };
  // The value is matched exactly, so another case or a leading space makes it unknown, and the
  // error keeps the text as typed. A missing value means "aus". The value is judged before the
  // confirmation: "Echt" with confirmation is reported as unknown, not as a confirmation without
  // "echt".
  const std::vector<Zeile> tabelle = {
      {std::nullopt, false, Werbewahl::aus()},
      {std::nullopt, true, Werbewahl::Fehler{Fall::bestaetigungOhneEcht, {}}},
      {"aus", false, Werbewahl::aus()},
      {"aus", true, Werbewahl::Fehler{Fall::bestaetigungOhneEcht, {}}},
      {"mess", false, Werbewahl::mess()},
      {"mess", true, Werbewahl::Fehler{Fall::bestaetigungOhneEcht, {}}},
      {"echt", false, Werbewahl::Fehler{Fall::echtUnbestaetigt, {}}},
      {"echt", true, Werbewahl::echt(true)},
      {"Echt", true, Werbewahl::Fehler{Fall::unbekannt, "Echt"}},
      {" mess", false, Werbewahl::Fehler{Fall::unbekannt, " mess"}},
  };
  for (const auto& z : tabelle) {
    EXPECT_EQ(Werbewahl::lies(z.wert, z.bestaetigt), z.ergebnis) << z.wert.value_or("<none>") << " " << z.bestaetigt;
  }
}

TEST(Werbewahl, StartNamesAndCoreNames) {
  EXPECT_EQ(Werbewahl::aus().start(), Werbewahl::Start(Werbewahl::Nichts{}));
  EXPECT_EQ(Werbewahl::mess().start(), Werbewahl::Start(Werbewahl::Wirb{"_trelvani-mess._tcp", false}));
  EXPECT_EQ(Werbewahl::echt(true).start(), Werbewahl::Start(Werbewahl::Wirb{"_trelvani._tcp", true}));
  // lies does not return this state, but the factory can build it. start then refuses with a
  // reason instead of advertising the real type.
  EXPECT_EQ(Werbewahl::echt(false).start(), Werbewahl::Start(Werbewahl::Verweigert{"real-type-unconfirmed"}));
  EXPECT_EQ(Werbewahl::echt(false).name(), "echt");
  EXPECT_EQ(Werbewahl::mess().name(), "mess");

  // In the mode "mess" the switch decides; "aus" ignores it and stays false. The confirmed real
  // mode passes names on even without the switch, the unconfirmed one not even with it.
  EXPECT_TRUE(Werbewahl::mess().namenAnKern(true));
  EXPECT_FALSE(Werbewahl::mess().namenAnKern(false));
  EXPECT_FALSE(Werbewahl::aus().namenAnKern(true));
  EXPECT_TRUE(Werbewahl::echt(true).namenAnKern(false));
  EXPECT_FALSE(Werbewahl::echt(false).namenAnKern(true));

  EXPECT_FALSE(Werbewahl::mess().pruefe(true));
  // The switch belongs to "mess" alone, so setting it in real mode is an error although names
  // would be passed on there anyway. An empty result means there is no objection.
  EXPECT_EQ(Werbewahl::echt(true).pruefe(true), (Werbewahl::Fehler{Fall::messNamenOhneMess, {}}));
  EXPECT_FALSE(Werbewahl::aus().pruefe(false));
}

TEST(Werbewahl, ErrorTexts) {
  // This is the one text that repeats the user's input; the other cases carry an empty string.
  EXPECT_EQ((Werbewahl::Fehler{Fall::unbekannt, "Echt"}).description(), "--werbung=Echt: erwartet wird aus, mess oder echt");
  EXPECT_EQ((Werbewahl::Fehler{Fall::bestaetigungOhneEcht, {}}).description(),
            "--werbung-echt-bestaetigt gilt nur zusammen mit --werbung=echt");
  EXPECT_EQ((Werbewahl::Fehler{Fall::messNamenOhneMess, {}}).description(),
            "--werbung-mess-namen-an-kern gilt nur zusammen mit --werbung=mess");
  EXPECT_EQ((Werbewahl::Fehler{Fall::echtUnbestaetigt, {}}).description(),
            "--werbung=echt wirbt unter dem echten Diensttyp _trelvani._tcp und verlangt zusätzlich "
            "--werbung-echt-bestaetigt (nur in einem Netz ohne die produktive Flotte oder mit Freigabe)");
}
