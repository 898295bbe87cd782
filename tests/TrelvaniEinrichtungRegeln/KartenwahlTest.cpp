/*
 * Checks how a network card is picked from hand-made cards and default routes, and how those
 * routes are read from kernel table text. Both halves meet in Vorgaberoute: the parsers fill in
 * name, metric and an IPv6 flag, and waehle weighs these against the cards. No real interface is
 * touched, since each case passes in its own data.
 */
#include <gtest/gtest.h>

#include "TrelvaniEinrichtungRegeln/Kartenwahl/Kartenwahl.h"

using namespace TrelvaniEinrichtungRegeln::Kartenwahl;

namespace {
// The defaults describe a card that can be chosen; a test flips one argument to make it
// unsuitable. With adresse false the address list is empty.
Karte karte(std::string name, bool oben = true, bool ethernet = true, bool gedacht = false, bool adresse = true) {
  return {std::move(name), oben, ethernet, gedacht, adresse ? std::vector<std::string>{"192.168.1.2"} : std::vector<std::string>{}};
}
}  // namespace

TEST(Kartenwahl, ChoosesByRouteThenByCount) {
  // An IPv4 route beats an IPv6 one even with the worse metric: eth1 at 100 wins over eth0 at 50.
  EXPECT_EQ(waehle({karte("eth0"), karte("eth1")}, {{"eth1", 100, false}, {"eth0", 50, true}}),
            (Ergebnis{"eth1", "default-route", {}}));
  EXPECT_EQ(waehle({karte("eth0"), karte("eth1")}, {{"eth1", 100, false}, {"eth0", 100, false}}).name(), "eth0");
  EXPECT_EQ(waehle({karte("eth0"), karte("eth1")}, {{"eth0", 5, true}}), (Ergebnis{"eth0", "default-route-v6", {}}));
  // Routes over unsuitable cards do not count.
  EXPECT_EQ(waehle({karte("eth0"), karte("vm0", true, true, true), karte("eth1", false), karte("eth2", true, true, false, false)},
                   {{"vm0", 1, false}, {"eth1", 1, false}, {"eth2", 1, false}}),
            (Ergebnis{"eth0", "only-interface", {}}));
  // Without a route two suitable cards stay undecided, and the candidates come back sorted, not in
  // input order.
  EXPECT_EQ(waehle({karte("enp3s0"), karte("eno1")}, {}), (Ergebnis{std::nullopt, "ambiguous", {"eno1", "enp3s0"}}));
  EXPECT_EQ(waehle({karte("wlan0", true, false)}, {{"wlan0", 1, false}}), (Ergebnis{std::nullopt, "no-interface", {}}));
}

TEST(Kartenwahl, ReadsTheKernelRouteTables) {
  const std::string kopf = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
  EXPECT_TRUE(routenIPv4(kopf).empty());
  EXPECT_EQ(routenIPv4(kopf + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"),
            (std::vector<Vorgaberoute>{{"eth0", 100, false}}));
  // Flags 0002 lack the lowest bit, which marks a route as up.
  EXPECT_TRUE(routenIPv4(kopf + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n").empty());
  EXPECT_TRUE(routenIPv4(kopf + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n").empty());
  EXPECT_TRUE(routenIPv4(kopf + "eth0\t00000000\t0101A8C0\tzz\t0\t0\t100\t00000000\n").empty());

  const std::string null = std::string(32, '0');
  const std::string quelle = " " + null + " 00 " + null + " ";
  // The metric is hexadecimal here: 00000400 gives 1024, whereas the IPv4 table's 100 is decimal.
  EXPECT_EQ(routenIPv6(null + " 00" + quelle + "00000400 00000001 00000000 00000003 eth0\n"),
            (std::vector<Vorgaberoute>{{"eth0", 1024, true}}));
  EXPECT_TRUE(routenIPv6(null + " 00" + quelle + "00000400 00000001 00000000 00000003 lo\n").empty());
  // Flags 0201 include the reject bit 0200, so the route counts for nothing although it is up.
  EXPECT_TRUE(routenIPv6(null + " 00" + quelle + "00000400 00000001 00000000 00000201 eth0\n").empty());
  EXPECT_TRUE(routenIPv6("fe80" + std::string(28, '0') + " 40" + quelle + "00000100 1 0 00000001 eth0\n").empty());
}
