/*
 * Pins three rules that are called directly, with no object to set up: which start options follow
 * from three flags and a set of named switches, which revision text is accepted, and which step a
 * start error message names. The last two fall back to "dev" and "-" for text they do not
 * recognise.
 */
#include <gtest/gtest.h>

#include "TrelvaniWindowsRegeln/Start/Produktstart.h"
#include "TrelvaniWindowsRegeln/Start/Quellstand.h"
#include "TrelvaniWindowsRegeln/Start/Startfehlerschritt.h"

using TrelvaniWindowsRegeln::Produktstart;
using W = Produktstart::Fensterwahl;

TEST(Produktstart, Decision) {
  struct Fall {
    bool produkt, autostart, fenster;
    std::set<std::string> ausdruecklich;
    Produktstart erwartet;
  };
  // The last row differs from the fourth just in the named switches: members two to four turn
  // false, while the window choice and the final two stay as they were.
  const std::vector<Fall> faelle = {
      {false, false, false, {}, {}},
      {false, true, false, {}, {true, false, false, false, W::nie, false, false}},
      {false, false, true, {"eingabe"}, {false, false, false, false, W::immer, false, false}},
      {true, false, false, {}, {true, true, true, true, W::immer, true, true}},
      {true, true, false, {}, {true, true, true, true, W::wennUngekoppelt, true, true}},
      {true, true, true, {}, {true, true, true, true, W::immer, true, true}},
      {true, false, false, {"eingabe", "werbung", "update-pruefung"}, {true, false, false, false, W::immer, true, true}},
  };
  // The failure text runs the flags and the set size together, so the last row prints 1003.
  for (const auto& f : faelle) {
    EXPECT_EQ(Produktstart::entscheide(f.produkt, f.autostart, f.fenster, f.ausdruecklich), f.erwartet)
        << f.produkt << f.autostart << f.fenster << f.ausdruecklich.size();
  }
}

TEST(Quellstand, RevisionOrDev) {
  namespace Q = TrelvaniWindowsRegeln::Quellstand;
  EXPECT_EQ(Q::lies("ABCDEF1"), "abcdef1");
  EXPECT_EQ(Q::lies("abc"), "dev");
  EXPECT_EQ(Q::lies("abcdeg1"), "dev");
  // Forty hex digits still pass and forty-one do not; seven pass and three are too short.
  EXPECT_EQ(Q::lies(std::string(40, 'f')), std::string(40, 'f'));
  EXPECT_EQ(Q::lies(std::string(41, 'f')), "dev");
  EXPECT_EQ(Q::lies(""), "dev");
}

TEST(Startfehlerschritt, StepByPrefix) {
  namespace S = TrelvaniWindowsRegeln::Startfehlerschritt;
  EXPECT_EQ(S::lies("listen: Winsock 10048"), "listen");
  // Both port prefixes lead to "bind"; the last two cases show that case and position count.
  EXPECT_EQ(S::lies("TCP-Port 47265: schon belegt (Winsock 10048)"), "bind");
  EXPECT_EQ(S::lies("UDP-Port 47266: Zugriff verweigert (Winsock 10013)"), "bind");
  EXPECT_EQ(S::lies("IPV6_V6ONLY: Winsock 10042"), "sockopt");
  EXPECT_EQ(S::lies("Identität nicht lesbar"), "identity");
  EXPECT_EQ(S::lies("kein Bildschirm"), "-");
  EXPECT_EQ(S::lies("Listen: x"), "-");
  EXPECT_EQ(S::lies("the bind failed"), "-");
}
