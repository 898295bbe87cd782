/*
 * Reads typed input commands and compares the result with a table of expected readings. A reading
 * has two parts: whether the line belongs to this parser, and the command, if its arguments are
 * valid.
 */
#include <gtest/gtest.h>

#include "TrelvaniProbeHost/Eingabebefehl.h"

using TrelvaniProbeHost::Eingabebefehl;
using Trelvani::MouseButton;

TEST(Eingabebefehl, ReadsItsLinesAndRefusesBadArguments) {
  using L = Eingabebefehl::Lesung;
  // Belongs here but is refused. The empty `{}` further down means the opposite: not this parser's
  // line, so another may try it.
  const L ungueltig{true, std::nullopt};
  // The rows mark the limits: 1 to 3 clicks, key codes up to 65535, flags up to 255, plain decimal
  // numbers without a plus sign. A bare "klick" is left to others, while a bare "taste-oben" is an
  // error.
  const std::vector<std::pair<std::string, L>> faelle = {
      {"klick rechts", {true, Eingabebefehl::Klick{MouseButton::right, 1}}},
      {"klick mitte", {true, Eingabebefehl::Klick{MouseButton::middle, 1}}},
      {"klick links 2", {true, Eingabebefehl::Klick{MouseButton::left, 2}}},
      {"klick  x2  3", {true, Eingabebefehl::Klick{MouseButton::button5, 3}}},
      {"klick x1", {true, Eingabebefehl::Klick{MouseButton::button4, 1}}},
      {"klick oben", ungueltig},
      {"klick links 4", ungueltig},
      {"klick links 0", ungueltig},
      {"klick links 1 1", ungueltig},
      {"taste-unten 0", {true, Eingabebefehl::Taste{0, true, 0}}},
      {"taste-oben 126 4", {true, Eingabebefehl::Taste{126, false, 4}}},
      {"taste-unten 65535 255", {true, Eingabebefehl::Taste{65535, true, 255}}},
      {"taste-unten 65536", ungueltig},
      {"taste-unten -1", ungueltig},
      {"taste-oben 0 256", ungueltig},
      {"taste-oben", ungueltig},
      {"taste-oben 0x1e", ungueltig},
      {"modifier 8", {true, Eingabebefehl::Modifier{8}}},
      {"modifier 0", {true, Eingabebefehl::Modifier{0}}},
      {"modifier", ungueltig},
      {"modifier 1.5", ungueltig},
      {"bewege -3000 0", {true, Eingabebefehl::Bewegung{-3000, 0}}},
      {"bewege 40 -25", {true, Eingabebefehl::Bewegung{40, -25}}},
      {"bewege 40", ungueltig},
      {"bewege 40000 0", ungueltig},
      {"bewege +4 1", ungueltig},
      // Lines that belong to other commands.
      {"klick", {}},
      {"taste 0", {}},
      {"rollen -120", {}},
      {"", {}},
  };
  for (const auto& [zeile, erwartet] : faelle) EXPECT_EQ(Eingabebefehl::lies(zeile), erwartet) << zeile;
}
