/*
 * Checks the parts of the responder that need no socket: which senders count as local, IPv4 text
 * to number and back, and adding two sets of counters.
 */
#include "TrelvaniWindowsWerbung/Werbung/WindowsMdns.h"

#include <gtest/gtest.h>

using TrelvaniWindowsWerbung::WindowsMdns;

TEST(WindowsMdns, OnlyTheLocalLinkIsRead) {
  const auto a = [](const char* t) { return *WindowsMdns::adresse4(t); };
  const std::vector<WindowsMdns::Netz> netze = {{a("192.168.1.20"), 24}, {a("10.1.2.3"), 8}, {a("172.16.0.1"), 0}};
  struct Fall {
    const char* absender;
    int ttl;
    bool lokal;
  };
  const std::vector<Fall> faelle = {
      {"192.168.1.77", 255, true}, {"192.168.1.77", -1, true},  {"192.168.2.77", 255, false},
      {"10.200.0.1", 255, true},   {"11.0.0.1", 255, false},    {"127.0.0.1", 255, true},
      {"127.3.4.5", -1, true},     {"192.168.1.77", 1, false},  {"127.0.0.1", 64, false},
      {"172.16.0.2", 255, false},  // a prefix length of 0 makes nothing local
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(WindowsMdns::vomLink(a(f.absender), f.ttl, netze), f.lokal) << f.absender << " ttl " << f.ttl;
  }
}

TEST(WindowsMdns, DottedQuads) {
  // The first octet lands in the highest byte.
  EXPECT_EQ(WindowsMdns::adresse4("10.0.0.255"), 0x0A0000FFu);
  for (const char* schlecht : {"10.0.0", "10.0.0.256", "10.0.0.1.2", "10..0.1", "a.b.c.d", "", "10.0.0.-1"}) {
    EXPECT_FALSE(WindowsMdns::adresse4(schlecht)) << schlecht;
  }
  EXPECT_EQ(WindowsMdns::text(0xC0A80102u), "192.168.1.2");
}

TEST(WindowsMdns, CountersAddUp) {
  WindowsMdns::Zaehler a, b;
  a.rx = 2;
  a.rxNichtLokal = 1;
  b.rx = 3;
  b.abschiede = 1;
  const auto s = a + b;
  EXPECT_EQ(s.rx, 5);
  EXPECT_EQ(s.rxNichtLokal, 1);
  EXPECT_EQ(s.abschiede, 1);
}
