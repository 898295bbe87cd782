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
// room and in the handshake slots; another /64 holds its own.
TEST(Quellnetz, BothSharesCountPrivacyAddressesAsOneSource) {
  const std::vector<std::string> einMaschine = {"2001:db8:aa:1:1::1", "2001:db8:aa:1:2::2", "2001:db8:aa:1:3::3"};
  Vorraumregel raum(10, 2, 2.0);
  Handschlagregel schlaege(10, 2, 0);
  std::vector<bool> imRaum, imHandschlag;
  for (const auto& a : einMaschine) {
    imRaum.push_back(raum.nimmAuf(a, 0.0).ja);
    imHandschlag.push_back(schlaege.beginne(a) == Handschlagregel::Urteil::ja);
  }
  EXPECT_EQ(imRaum, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(imHandschlag, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(schlaege.beginne("2001:db8:aa:1:3::3"), Handschlagregel::Urteil::quelleBelegt);
  EXPECT_TRUE(raum.nimmAuf("2001:db8:aa:2::9", 0.0).ja);
  EXPECT_EQ(schlaege.beginne("2001:db8:aa:2::9"), Handschlagregel::Urteil::ja);
  EXPECT_EQ(raum.wartend("2001:db8:aa:1::"), 2);

  // Ending a handshake under another address of the same /64 frees its share.
  schlaege.ende("2001:db8:aa:1:ffff::1");
  EXPECT_EQ(schlaege.beginne("2001:db8:aa:1:3::3"), Handschlagregel::Urteil::ja);
  // An IPv4-mapped source and its IPv4 address are one source.
  EXPECT_TRUE(raum.nimmAuf("192.0.2.7", 0.0).ja);
  EXPECT_TRUE(raum.nimmAuf("::ffff:192.0.2.7", 0.0).ja);
  EXPECT_FALSE(raum.nimmAuf("192.0.2.7", 0.0).ja);
}

// A neighbour in the trusted host's /64 fills the network's share; the
// host's own address keeps a share of its own in both.
TEST(Quellnetz, ATrustedAddressIsASourceOfItsOwn) {
  const std::string host = "2001:db8:aa:1::10";
  Vorraumregel raum(10, 1, 2.0);
  Handschlagregel schlaege(10, 1, 0);
  schlaege.bewaehrt(host);
  EXPECT_TRUE(raum.nimmAuf("2001:db8:aa:1::66", 0.0).ja);
  EXPECT_EQ(schlaege.beginne("2001:db8:aa:1::66"), Handschlagregel::Urteil::ja);
  EXPECT_FALSE(raum.nimmAuf(host, 0.0).ja);  // as a plain member of its network
  EXPECT_TRUE(raum.nimmAuf(host, 0.0, true).ja);
  EXPECT_FALSE(raum.nimmAuf(host, 0.0, true).ja);  // its own share is full
  EXPECT_EQ(schlaege.beginne(host), Handschlagregel::Urteil::ja);
  EXPECT_EQ(schlaege.beginne(host), Handschlagregel::Urteil::quelleBelegt);
  EXPECT_EQ(schlaege.beginne("2001:db8:aa:1::67"), Handschlagregel::Urteil::quelleBelegt);
  schlaege.ende(host);
  schlaege.ende("2001:db8:aa:1::66");
  EXPECT_EQ(schlaege.laufend(), 0);
  EXPECT_EQ(schlaege.laufend(host), 0);
  EXPECT_EQ(schlaege.laufend("2001:db8:aa:1::67"), 0);
}
