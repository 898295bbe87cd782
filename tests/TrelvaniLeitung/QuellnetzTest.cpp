#include "TrelvaniLeitung/Transport/Quellnetz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrelvaniLeitung/Transport/Handschlagregel.h"
#include "TrelvaniLeitung/Transport/Vorraumregel.h"

namespace Quellnetz = TrelvaniLeitung::Quellnetz;
using TrelvaniLeitung::Handschlagregel;
using TrelvaniLeitung::Vorraumregel;

TEST(Quellnetz, IPv6CountsByItsSlash64IPv4ByItsAddress) {
  struct Fall {
    const char* adresse;
    const char* netz;
  };
  for (const auto& f : std::vector<Fall>{
           {"192.0.2.7", "192.0.2.7"},
           {"192.0.2.8", "192.0.2.8"},  // a neighbour in the same /24 is another source
           {"::ffff:192.0.2.7", "192.0.2.7"},
           {"::FFFF:c000:207", "192.0.2.7"},
           // Privacy addresses of one machine (and its stable one) share the /64.
           {"2001:db8:aa:1:5c3e:91ff:fe12:3456", "2001:db8:aa:1::/64"},
           {"2001:db8:aa:1:d1b0:7e2:43a1:9f0c", "2001:db8:aa:1::/64"},
           {"2001:db8:aa:1::1", "2001:db8:aa:1::/64"},
           {"2001:0DB8:00aa:0001:0:0:0:2", "2001:db8:aa:1::/64"},
           {"2001:db8:aa:2:5c3e:91ff:fe12:3456", "2001:db8:aa:2::/64"},  // the next /64 is another
           {"fe80::1c2b:3aff:fe4d:5e6f%3", "fe80:0:0:0::/64"},
           {"2001:db8::", "2001:db8:0:0::/64"},
           {"::", "0:0:0:0::/64"},
           {"::1", "0:0:0:0::/64"},
           {"::ffff:192.0.2.7.", "::ffff:192.0.2.7."},  // not an address: as it stands
           {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9"},
           {"1::2::3", "1::2::3"},
           {"256.1.1.1", "256.1.1.1"},
           {"host-a", "host-a"},
           {"?", "?"},
       }) {
    EXPECT_EQ(Quellnetz::von(f.adresse), f.netz) << f.adresse;
  }
}

// One machine with many privacy addresses holds one share in the waiting
// room and in the handshake slots (within it, its newest attempt makes its
// oldest give way); another /64 holds its own.
TEST(Quellnetz, BothSharesCountPrivacyAddressesAsOneSource) {
  const std::vector<std::string> einMaschine = {"2001:db8:aa:1:1::1", "2001:db8:aa:1:2::2", "2001:db8:aa:1:3::3"};
  Vorraumregel raum(10, 2, 2.0);
  Handschlagregel schlaege(10, 2, 0);
  std::vector<bool> imRaumWeicht, imHandschlagWeicht;
  std::vector<Handschlagregel::Nummer> nummern;
  double jetzt = 0;
  for (const auto& a : einMaschine) {
    jetzt += 1;
    const auto aufnahme = raum.nimmAuf(a, 0.0);
    EXPECT_TRUE(aufnahme.ja) << a;
    imRaumWeicht.push_back(aufnahme.verdraengt.has_value());
    const auto beginn = schlaege.beginne(a, jetzt);
    EXPECT_EQ(beginn.urteil, Handschlagregel::Urteil::ja) << a;
    imHandschlagWeicht.push_back(beginn.verdraengt == (nummern.empty() ? 0 : nummern.front()));
    nummern.push_back(beginn.nummer);
  }
  EXPECT_EQ(imRaumWeicht, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(imHandschlagWeicht, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(schlaege.laufend("2001:db8:aa:1::"), 2);
  EXPECT_TRUE(raum.nimmAuf("2001:db8:aa:2::9", 0.0).ja);
  EXPECT_FALSE(schlaege.beginne("2001:db8:aa:2::9", jetzt).verdraengt);
  EXPECT_EQ(raum.wartend("2001:db8:aa:1::"), 2);
  EXPECT_EQ(schlaege.laufend(), 4);
  schlaege.ende(nummern[0]);  // the one that made way counted until its thread ended
  EXPECT_EQ(schlaege.laufend(), 3);

  // A handshake that ends frees its share.
  schlaege.ende(nummern[2]);
  EXPECT_EQ(schlaege.laufend("2001:db8:aa:1:ffff::1"), 1);
  EXPECT_FALSE(schlaege.beginne("2001:db8:aa:1:3::3", jetzt).verdraengt);
  // An IPv4-mapped source and its IPv4 address are one source.
  EXPECT_FALSE(raum.nimmAuf("192.0.2.7", 0.0).verdraengt);
  EXPECT_FALSE(raum.nimmAuf("::ffff:192.0.2.7", 0.0).verdraengt);
  EXPECT_TRUE(raum.nimmAuf("192.0.2.7", 0.0).imAnteil);
}

// A neighbour in the trusted host's /64 fills the network's share; the
// host's own address keeps a share of its own in both.
TEST(Quellnetz, ATrustedAddressIsASourceOfItsOwn) {
  const std::string host = "2001:db8:aa:1::10";
  Vorraumregel raum(10, 1, 2.0);
  Handschlagregel schlaege(10, 1, 0);
  schlaege.bewaehrt(host, "p");
  EXPECT_TRUE(raum.nimmAuf("2001:db8:aa:1::66", 0.0).ja);
  const auto nachbar = schlaege.beginne("2001:db8:aa:1::66", 0);
  EXPECT_EQ(nachbar.urteil, Handschlagregel::Urteil::ja);
  EXPECT_TRUE(raum.nimmAuf(host, 0.0).imAnteil);  // as a plain member of its network
  const auto eigen = raum.nimmAuf(host, 0.0, true);
  EXPECT_TRUE(eigen.ja);
  EXPECT_FALSE(eigen.verdraengt);
  EXPECT_TRUE(raum.nimmAuf(host, 0.0, true).imAnteil);  // its own share is full
  const auto erster = schlaege.beginne(host, 0);
  EXPECT_FALSE(erster.verdraengt);
  const auto zweiter = schlaege.beginne(host, 1);
  EXPECT_EQ(zweiter.verdraengt, erster.nummer);  // its own share turns over, the neighbour's stays
  const auto dritter = schlaege.beginne("2001:db8:aa:1::67", 1);
  EXPECT_EQ(dritter.verdraengt, nachbar.nummer);
  for (const auto& b : {erster, nachbar, zweiter, dritter}) schlaege.ende(b.nummer);
  EXPECT_EQ(schlaege.laufend(), 0);
  EXPECT_EQ(schlaege.laufend(host), 0);
  EXPECT_EQ(schlaege.laufend("2001:db8:aa:1::67"), 0);
}

// A link-local address arrives with its zone, and the kept addresses must
// read back as they were written.
TEST(Quellnetz, AnAddressMayCarryAZoneOnlyAfterAnIPv6Address) {
  const std::string langeZone(TrelvaniLeitung::Quellnetz::zoneGrenze, 'a');
  struct Fall {
    std::string text;
    bool adresse;
  };
  for (const auto& f : std::vector<Fall>{
           {"fe80::1%lo", true},
           {"fe80::1c2b:3aff:fe4d:5e6f%3", true},
           {"fe80::1%eth0.100", true},
           {"fe80::1%wlp2s0_x-1", true},
           {"fe80::1%" + langeZone, true},
           {"fe80::1%" + langeZone + "a", false},
           {"fe80::1%", false},
           {"fe80::1%a%b", false},
           {"fe80::1%a b", false},
           {"fe80::1%a/64", false},
           {"192.0.2.7%3", false},
           {"%3", false},
           {"fe80::1::2%3", false},
           {"192.0.2.7", true},
           {"2001:db8::1", true},
       }) {
    EXPECT_EQ(Quellnetz::istAdresse(f.text), f.adresse) << f.text;
  }
}
