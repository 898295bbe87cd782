#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <gtest/gtest.h>

#include <filesystem>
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
      {R"({})", Clienteinstellungen{false, KommandoZiel::strg}},
      {R"({"kommando":"win"})", Clienteinstellungen{false, KommandoZiel::windowsTaste}},
      {R"({"zwischenablage":true})", Clienteinstellungen{true, KommandoZiel::strg}},
      {R"({"kommando":"win","zwischenablage":false})", Clienteinstellungen{false, KommandoZiel::windowsTaste}},
      {R"({"kommando":"Win"})", Clienteinstellungen{false, KommandoZiel::strg}},
      {R"({"kommando":"windows","anderes":[1,2]})", Clienteinstellungen{false, KommandoZiel::strg}},
      {R"({"zwischenablage":null,"kommando":null})", Clienteinstellungen{false, KommandoZiel::strg}},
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

TEST(Clienteinstellungen, SavesBothMembersAndReadsThemBack) {
  TestSupport::TempDir ordner;
  const std::string tief = ordner.path() + "/neu/daten";
  const Clienteinstellungen werte{false, KommandoZiel::windowsTaste};
  EXPECT_EQ(werte.daten(), R"({"kommando":"win","zwischenablage":false})");
  ASSERT_TRUE(werte.sichere(tief));
  EXPECT_EQ(Clienteinstellungen::lade(tief), werte);
  ASSERT_TRUE((Clienteinstellungen{true, KommandoZiel::strg}).sichere(tief));
  EXPECT_EQ(Clienteinstellungen::lade(tief), (Clienteinstellungen{true, KommandoZiel::strg}));
}

TEST(Clienteinstellungen, AFailedSaveKeepsTheOldFile) {
  TestSupport::TempDir ordner;
  const Clienteinstellungen alt{true, KommandoZiel::windowsTaste};
  ASSERT_TRUE(alt.sichere(ordner.path()));
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(ordner.path() + "/einstellungen.json.neu");
  EXPECT_FALSE((Clienteinstellungen{false, KommandoZiel::strg}).sichere(ordner.path()));
  EXPECT_EQ(Clienteinstellungen::lade(ordner.path()), alt);
}
