/*
 * Checks the table of interface texts and the functions around it. One test walks through the keys
 * to catch missing translations and duplicate names, and others compare sample entries word for
 * word. The rest covers inserting values, handling the ampersand that marks an access key, the
 * notes for shield reasons and choosing the language from a locale name.
 */
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

#include <gtest/gtest.h>

#include <set>

using namespace TrelvaniWindowsOberflaeche;
using G = TrelvaniWindowsRegeln::Abschirmgrund;
using S = Textschluessel;

TEST(Texte, EveryKeyHasBothLanguagesAndItsOwnName) {
  std::set<std::string> namen;
  for (auto k : alleTextschluessel()) {
    const auto n = name(k);
    EXPECT_TRUE(namen.insert(n).second) << n;
    EXPECT_EQ(textschluessel(n), k);
    const auto de = Texte{Sprache::de}.text(k), en = Texte{Sprache::en}.text(k);
    // A text equal to the key's name would point to an entry that was never written.
    EXPECT_NE(de, n);
    EXPECT_FALSE(de.empty());
    EXPECT_FALSE(en.empty());
    for (const auto& t : {de, en}) {
      const auto erstes = t.find("%@");
      // At most one placeholder is allowed per text, since text() takes a single value to insert.
      EXPECT_TRUE(erstes == std::string::npos || t.find("%@", erstes + 1) == std::string::npos) << t;
    }
  }
  EXPECT_EQ(alleTextschluessel().front(), S::fenstertitel);
  EXPECT_EQ(alleTextschluessel().back(), S::kurzinfoGesteuert);
  EXPECT_EQ(textschluessel("gibtEsNicht"), std::nullopt);
}

TEST(Texte, SampleEntriesAsWritten) {
  struct Fall {
    S schluessel;
    const char* de;
    const char* en;
  };
  // These are the raw entries: without a value to insert, %@ stays in place, and the access key
  // marks are still included.
  const Fall faelle[] = {
      {S::fenstertitel, "Trelvani – Einrichtung", "Trelvani – Setup"},
      {S::annahmeOffen, "Bereit zum Koppeln: am Mac „Einrichtung“ öffnen und diesen Rechner koppeln.",
       "Ready to pair: open “Setup” on the Mac and pair this computer."},
      {S::kommandoGruppe, "Die Taste ⌘ des Macs wirkt hier als", "The Mac’s ⌘ key acts here as"},
      {S::kopplungAbbrechen, "A&bbrechen", "&Cancel"},
      {S::zwischenablage, "&Zwischenablage mit dem Mac teilen (nur Text)", "Share c&lipboard with the Mac (text only)"},
      {S::menueAktualisierung, "&Neue Version %@ laden…", "Get &new version %@…"},
      {S::andereSitzungTitel, "Trelvani", "Trelvani"},
      {S::kurzinfoGesteuert, "Trelvani – gesteuert von %@", "Trelvani – controlled by %@"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Texte{Sprache::de}.text(f.schluessel), f.de);
    EXPECT_EQ(Texte{Sprache::en}.text(f.schluessel), f.en);
  }
}

TEST(Texte, InsertedValuesShowLiterally) {
  // The ampersand in the value is doubled so that it can't become an access key; schlicht turns it
  // back into one.
  EXPECT_EQ(Texte{Sprache::de}.text(S::kopplungFrage, "A&B"),
            "„A&&B“ möchte diesen Rechner steuern. Zeigt der Mac dieselbe Zahl?");
  // Nine bytes cover the quoted name: three for each quotation mark in UTF-8 and three for A&B.
  EXPECT_EQ(Texte::schlicht(Texte{Sprache::de}.text(S::kopplungFrage, "A&B")).substr(0, 9), "„A&B“");
  // A value given for a text without a placeholder is ignored.
  EXPECT_EQ(Texte{Sprache::en}.text(S::statusWartet, "x"), "Waiting for the controlling Mac.");
}

TEST(Texte, ShieldNotes) {
  const Texte de{Sprache::de};
  EXPECT_EQ(de.hinweis(G::sitzungGesperrt), de.text(S::hinweisGesperrt));
  EXPECT_EQ(de.hinweis(G::sichererDesktop), de.text(S::hinweisSichererDesktop));
  EXPECT_EQ(de.hinweis(G::bildschirmschoner), de.text(S::hinweisBildschirmschoner));
  EXPECT_EQ(de.hinweis(G::fremderDesktop), de.text(S::hinweisFremderDesktop));
  // An unreadable desktop has no text of its own and shares the one for a foreign desktop.
  EXPECT_EQ(de.hinweis(G::nichtLesbar), de.text(S::hinweisFremderDesktop));
  EXPECT_EQ(de.hinweis(G::erhoehtesFenster), de.text(S::hinweisErhoeht));
}

TEST(Texte, AccessKeysAndPlainText) {
  struct Fall {
    const char* text;
    const char* schlicht;
    std::optional<std::string> taste;
  };
  // A doubled ampersand is read as a pair first and stands for one literal character, so in A&&B&c
  // only the last one marks a key. A mark at the end has no letter to name and is dropped. The key
  // comes back in lower case, even for Ä.
  const Fall faelle[] = {
      {"Share c&lipboard with the Mac (text only)", "Share clipboard with the Mac (text only)", "l"},
      {"A&bbrechen", "Abbrechen", "b"},
      {"&Windows-Taste", "Windows-Taste", "w"},
      {"Stimmt", "Stimmt", std::nullopt},
      {"A&&B", "A&B", std::nullopt},
      {"A&&B&c", "A&Bc", "c"},
      {"A&&B&", "A&B", std::nullopt},
      {"Ende&", "Ende", std::nullopt},
      {"&Ärger", "Ärger", "ä"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Texte::schlicht(f.text), f.schlicht) << f.text;
    EXPECT_EQ(Texte::zugriffstaste(f.text), f.taste) << f.text;
  }
  EXPECT_EQ(Texte::ohneZugriffstaste("A&B&&"), "A&&B&&&&");
}

TEST(Texte, LanguageFromLocaleName) {
  // Upper or lower case and the separator after the language don't matter; a missing name falls
  // back to English.
  EXPECT_EQ(spracheAus(std::string("de_DE")), Sprache::de);
  EXPECT_EQ(spracheAus(std::string("de-AT")), Sprache::de);
  EXPECT_EQ(spracheAus(std::string("DE")), Sprache::de);
  EXPECT_EQ(spracheAus(std::string("en-US")), Sprache::en);
  EXPECT_EQ(spracheAus(std::string("fr-FR")), Sprache::en);
  EXPECT_EQ(spracheAus(std::string("")), Sprache::en);
  EXPECT_EQ(spracheAus(std::nullopt), Sprache::en);
}
