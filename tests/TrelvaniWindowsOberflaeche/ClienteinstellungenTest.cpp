/*
 * Checks the client's settings as they go from JSON text to the two choices, clipboard and command
 * key, and back to text. Reading gives nothing for text that is no object or has a known member of
 * the wrong type, and falls back to the default for values it merely does not know. Such values
 * and unknown members are noted as findings and kept, so that saving writes them out again. A kept
 * value gives way only when the choice of the same member is made.
 */
#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <gtest/gtest.h>

#include <functional>

#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

using TrelvaniWindowsOberflaeche::Clienteinstellungen;
using TrelvaniWindowsRegeln::KommandoZiel;

TEST(Clienteinstellungen, ReadsTheFile) {
  struct Fall {
    std::string inhalt;
    std::optional<Clienteinstellungen> erwartet;
  };
  // Names are matched exactly, so "Win" and "windows" both fall back to strg. An unknown string or
  // null still leaves a readable file, whereas a string for the boolean, a number for the key, an
  // array, cut-off text or no text at all gives nullopt.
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
  // The two choices; what else the file held is the next test's.
  const auto wahl = [](const std::optional<Clienteinstellungen>& e) -> std::optional<std::pair<bool, KommandoZiel>> {
    if (!e) return std::nullopt;
    return std::pair{e->zwischenablage, e->kommando};
  };
  // Both sides go through wahl, so the findings and kept members, which the expected values lack,
  // do not make a case fail.
  for (const auto& f : faelle) EXPECT_EQ(wahl(Clienteinstellungen::lies(f.inhalt)), wahl(f.erwartet)) << f.inhalt;
}

// What this version does not understand falls back to the default, is noted
// for the log, and survives the next save until the user makes that choice.
TEST(Clienteinstellungen, WhatANewerVersionMeantIsNotedAndKeptOnSave) {
  using Art = Clienteinstellungen::Befund::Art;
  struct Fall {
    std::string inhalt;
    bool zwischenablage;
    KommandoZiel kommando;
    // Findings come in key order, not file order: the last case has zoom before notiz in the text
    // but lists farbe, notiz, zoom.
    std::vector<Clienteinstellungen::Befund> befunde;
    // Known members missing from the file are added with their value in use. The misspelt
    // "komando" therefore stays and "kommando":"strg" appears beside it.
    std::string gespeichert;  // what an unchanged save writes
  };
  const std::vector<Fall> faelle = {
      {R"({"kommando":"strg","zwischenablage":true})", true, KommandoZiel::strg, {},
       R"({"kommando":"strg","zwischenablage":true})"},
      {R"({"kommando":"alt","zwischenablage":true})", true, KommandoZiel::strg, {{"kommando", Art::wert}},
       R"({"kommando":"alt","zwischenablage":true})"},
      {R"({"kommando":null,"zwischenablage":null})", false, KommandoZiel::strg,
       {{"kommando", Art::null}, {"zwischenablage", Art::null}}, R"({"kommando":null,"zwischenablage":null})"},
      {R"({"komando":"win"})", false, KommandoZiel::strg, {{"komando", Art::unbekannt}},
       R"({"komando":"win","kommando":"strg","zwischenablage":false})"},
      {R"({"zwischenablage":true,"farbe":{"ton":[1,-2,"drei",null,true]},"zoom":7,"notiz":"√ü \"x\""})", true,
       KommandoZiel::strg, {{"farbe", Art::unbekannt}, {"notiz", Art::unbekannt}, {"zoom", Art::unbekannt}},
       R"({"farbe":{"ton":[1,-2,"drei",null,true]},"kommando":"strg","notiz":"√ü \"x\"","zoom":7,"zwischenablage":true})"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.inhalt);
    const auto gelesen = Clienteinstellungen::lies(f.inhalt);
    ASSERT_TRUE(gelesen);
    EXPECT_EQ(gelesen->zwischenablage, f.zwischenablage);
    EXPECT_EQ(gelesen->kommando, f.kommando);
    EXPECT_EQ(gelesen->befunde, f.befunde);
    // A kept value wins over the value in use: kommando is strg after reading "alt", yet "alt" is
    // written.
    EXPECT_EQ(gelesen->daten(), f.gespeichert);
    // Written and read again, the file says the same.
    EXPECT_EQ(Clienteinstellungen::lies(*gelesen->daten())->daten(), f.gespeichert);
  }

  // A choice made in the window replaces the kept value of its own member only.
  auto gewaehlt = *Clienteinstellungen::lies(R"({"kommando":"alt","zwischenablage":null,"zoom":7})");
  // Assigned directly, without waehleKommando. The value now differs from the strg that "alt" was
  // read as, and that alone displaces the kept "alt", while the null of the other member stays
  // until it is changed too.
  gewaehlt.kommando = KommandoZiel::windowsTaste;
  EXPECT_EQ(gewaehlt.daten(), R"({"kommando":"win","zoom":7,"zwischenablage":null})");
  gewaehlt.zwischenablage = true;
  EXPECT_EQ(gewaehlt.daten(), R"({"kommando":"win","zoom":7,"zwischenablage":true})");
}

// The kept value lasts until the user makes that choice, whatever it is: a
// choice that ends on the default writes the default.
TEST(Clienteinstellungen, AChoiceThatEndsOnTheDefaultReplacesTheKeptValue) {
  struct Fall {
    std::string inhalt;
    // Makes the choices on the settings just read, as a user would between loading and saving.
    std::function<void(Clienteinstellungen&)> waehle;
    std::string gespeichert;
  };
  const std::vector<Fall> faelle = {
      {R"({"kommando":"alt"})",
       [](Clienteinstellungen& e) {
         // There and back again: the field ends on the strg it had after reading, so comparing
         // values would see no change. Only the calls tell that a choice was made, and "alt" must
         // give way.
         e.waehleKommando(KommandoZiel::windowsTaste);
         e.waehleKommando(KommandoZiel::strg);
       },
       R"({"kommando":"strg","zwischenablage":false})"},
      {R"({"kommando":"alt"})", [](Clienteinstellungen& e) { e.waehleKommando(KommandoZiel::strg); },
       R"({"kommando":"strg","zwischenablage":false})"},
      {R"({"kommando":null,"zwischenablage":true})", [](Clienteinstellungen& e) { e.waehleKommando(KommandoZiel::strg); },
       R"({"kommando":"strg","zwischenablage":true})"},
      {R"({"zwischenablage":null})",
       [](Clienteinstellungen& e) {
         // The same for the boolean: null was read as false, and false is where the two calls end.
         e.waehleZwischenablage(true);
         e.waehleZwischenablage(false);
       },
       R"({"kommando":"strg","zwischenablage":false})"},
      {R"({"zwischenablage":null})", [](Clienteinstellungen& e) { e.waehleZwischenablage(false); },
       R"({"kommando":"strg","zwischenablage":false})"},
      // The other member's kept value and unknown members stay.
      {R"({"kommando":"alt","zwischenablage":null,"zoom":7})",
       [](Clienteinstellungen& e) { e.waehleZwischenablage(false); },
       R"({"kommando":"alt","zoom":7,"zwischenablage":false})"},
      {R"({"kommando":"alt","zwischenablage":null,"zoom":7})",
       [](Clienteinstellungen& e) { e.waehleKommando(KommandoZiel::strg); },
       R"({"kommando":"strg","zoom":7,"zwischenablage":null})"},
      // A member this version does not know is no choice of the user's.
      {R"({"komando":"win"})", [](Clienteinstellungen& e) { e.waehleKommando(KommandoZiel::strg); },
       R"({"komando":"win","kommando":"strg","zwischenablage":false})"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.inhalt);
    auto gelesen = *Clienteinstellungen::lies(f.inhalt);
    // Changes the local copy, so the text saved below comes from this one reading plus the case's
    // choices.
    f.waehle(gelesen);
    EXPECT_EQ(gelesen.daten(), f.gespeichert);
    // After the save the chosen value is an ordinary one, so reading and saving again must not
    // bring the old kept value back.
    EXPECT_EQ(Clienteinstellungen::lies(*gelesen.daten())->daten(), f.gespeichert);
  }
}

// Settings built without reading have nothing kept. Both members are written even when they hold
// the default.
TEST(Clienteinstellungen, EncodesBothMembersInKeyOrder) {
  EXPECT_EQ((Clienteinstellungen{false, KommandoZiel::windowsTaste}).daten(), R"({"kommando":"win","zwischenablage":false})");
  EXPECT_EQ((Clienteinstellungen{true, KommandoZiel::strg}).daten(), R"({"kommando":"strg","zwischenablage":true})");
}
