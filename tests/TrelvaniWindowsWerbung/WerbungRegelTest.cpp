/*
 * Pins down the pure rules for names, service types, TXT pairs, retry waits and the outcome of a
 * registration. These functions keep no state, so tables of input and expected result are enough.
 * Lengths are counted in bytes of UTF-8, not in characters, and a name that cannot be used gives
 * an empty optional instead of an error.
 */
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

#include <gtest/gtest.h>

namespace R = TrelvaniWindowsWerbung::WerbungRegel;

TEST(WerbungRegel, InstanceNames) {
  struct Fall {
    std::string name;
    std::optional<std::string> erwartet;
  };
  // Blanks and control characters go at both ends but stay inside. The limit is 63 bytes, and a
  // character that would cross it is dropped whole: 62 + 3 = 65 leaves 62. Trimming happens again
  // after the cut, since " bcd" would otherwise leave a space as byte 63. The explicit length 12
  // keeps the leading zero byte in the input.
  const std::vector<Fall> faelle = {
      {"  Werkbank \n", "Werkbank"},
      {"Werk\tbank", "Werk\tbank"},
      {std::string("\0 Werk.Bank\r", 12), "Werk.Bank"},
      {"   ", std::nullopt},
      {std::string(70, 'a'), std::string(63, 'a')},
      {std::string(62, 'a') + "\xE2\x82\xAC", std::string(62, 'a')},  // the euro sign would end at byte 65
      {std::string(62, 'a') + " bcd", std::string(62, 'a')},
  };
  for (const auto& f : faelle) EXPECT_EQ(R::dienstname(f.name), f.erwartet) << f.name;
}

TEST(WerbungRegel, ServiceTypes) {
  // Up to 15 characters may follow the first underscore; the last entry uses exactly 15, and its
  // counterpart below has 16. Digits alone and doubled hyphens inside are accepted.
  for (const char* gut : {"_trelvani._tcp", "_trelvani-mess._tcp", "_x._udp", "_123._tcp", "_a--b._tcp",
                          "_abcdefghijklmno._tcp"}) {
    EXPECT_TRUE(R::typGueltig(gut)) << gut;
  }
  for (const char* schlecht : {"_trelvani._tcp.local", "_trelvani._tcp.", "_Trelvani._tcp", "trelvani._tcp",
                               "_abcdefghijklmnop._tcp", "_-x._tcp", "_x-._tcp", "_x._sctp", "_x._TCP", "_._tcp", ""}) {
    EXPECT_FALSE(R::typGueltig(schlecht)) << schlecht;
  }
}

TEST(WerbungRegel, HostNamesAndTxtPairs) {
  EXPECT_EQ(R::rechnerVoll(" pc7.corp.example.org\n"), "pc7.local");
  // The first label that is not empty is taken and ".local" added, so leading dots do no harm,
  // while dots alone leave no name.
  EXPECT_EQ(R::rechnerVoll("..pc.."), "pc.local");
  EXPECT_EQ(R::rechnerVoll("..."), std::nullopt);
  EXPECT_EQ(R::rechnerVoll("\xE3\x80\x80pc"), "pc.local");  // ideographic space

  EXPECT_FALSE(R::txtGueltig("", "x"));
  EXPECT_FALSE(R::txtGueltig("a=b", "x"));
  EXPECT_FALSE(R::txtGueltig("r\xC3\xB6le", "x"));
  EXPECT_TRUE(R::txtGueltig("role", ""));
  // Key, equals sign and value share one TXT string of at most 255 bytes: 1 + 1 + 253 fits, one
  // more does not.
  EXPECT_TRUE(R::txtGueltig("k", std::string(253, 'v')));
  EXPECT_FALSE(R::txtGueltig("k", std::string(254, 'v')));
}

TEST(WerbungRegel, RetryStagesAndOutcome) {
  // A negative attempt is treated like the first, and numbers past the last stage stay at 30
  // seconds.
  const std::vector<std::pair<int, double>> stufen = {{-1, 2}, {0, 2}, {1, 3}, {2, 5}, {3, 10}, {4, 15}, {5, 30}, {9, 30}};
  for (auto [versuch, sekunden] : stufen) EXPECT_EQ(R::abstand(versuch), sekunden) << versuch;
  EXPECT_EQ(R::ergebnis("Werkbank", "WERKBANK"), R::Ergebnis(R::Ok{}));
  // Case is ignored beyond ASCII here, unlike in Mdns::gleich, which tells these two letters
  // apart.
  EXPECT_EQ(R::ergebnis("\xC3\x84rger", "\xC3\xA4rger"), R::Ergebnis(R::Ok{}));
  EXPECT_EQ(R::ergebnis("Werkbank", "Werkbank (2)"), R::Ergebnis(R::Umbenannt{"Werkbank (2)"}));
}
