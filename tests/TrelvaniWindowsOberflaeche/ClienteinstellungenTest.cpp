#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport/TempDir.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

using TrelvaniWindowsOberflaeche::Clienteinstellungen;
using TrelvaniWindowsRegeln::KommandoZiel;

TEST(Clienteinstellungen, ReadsTheFile) {
  struct Fall {
    std::string inhalt;
    std::optional<Clienteinstellungen> erwartet;
  };
  const std::vector<Fall> faelle = {
      {R"({})", Clienteinstellungen{true, KommandoZiel::strg}},
      {R"({"kommando":"win"})", Clienteinstellungen{true, KommandoZiel::windowsTaste}},
      {R"({"kommando":"win","zwischenablage":false})", Clienteinstellungen{false, KommandoZiel::windowsTaste}},
      {R"({"kommando":"Win"})", Clienteinstellungen{true, KommandoZiel::strg}},
      {R"({"kommando":"windows","anderes":[1,2]})", Clienteinstellungen{true, KommandoZiel::strg}},
      {R"({"zwischenablage":null,"kommando":null})", Clienteinstellungen{true, KommandoZiel::strg}},
      {R"({"zwischenablage":"true"})", std::nullopt},
      {R"({"kommando":1})", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"kommando":)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(Clienteinstellungen::lies(f.inhalt), f.erwartet) << f.inhalt;
}

TEST(Clienteinstellungen, LoadsFromTheDataFolder) {
  TestSupport::TempDir ordner;
  EXPECT_FALSE(Clienteinstellungen::lade(ordner.path()));
  std::ofstream(ordner.path() + "/einstellungen.json") << R"({"zwischenablage":false})";
  EXPECT_EQ(Clienteinstellungen::lade(ordner.path()), (Clienteinstellungen{false, KommandoZiel::strg}));
}

TEST(Texte, LanguageAndPlainText) {
  using TrelvaniWindowsOberflaeche::Sprache;
  using TrelvaniWindowsOberflaeche::spracheAus;
  EXPECT_EQ(spracheAus(std::string("de_DE")), Sprache::de);
  EXPECT_EQ(spracheAus(std::string("DE")), Sprache::de);
  EXPECT_EQ(spracheAus(std::string("en-US")), Sprache::en);
  EXPECT_EQ(spracheAus(std::string("")), Sprache::en);
  EXPECT_EQ(spracheAus(std::nullopt), Sprache::en);
  using TrelvaniWindowsOberflaeche::Texte;
  EXPECT_EQ(Texte::schlicht("Share c&lipboard with the Mac (text only)"), "Share clipboard with the Mac (text only)");
  EXPECT_EQ(Texte::schlicht("A&&B&"), "A&B");
}
