#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <gtest/gtest.h>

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

TEST(Clienteinstellungen, EncodesBothMembersInKeyOrder) {
  EXPECT_EQ((Clienteinstellungen{false, KommandoZiel::windowsTaste}).daten(), R"({"kommando":"win","zwischenablage":false})");
  EXPECT_EQ((Clienteinstellungen{true, KommandoZiel::strg}).daten(), R"({"kommando":"strg","zwischenablage":true})");
}
