/*
 * Checks how adapters become a getifaddrs-style list. The helper walks the linked list into name
 * and address pairs, and the test runs it against a set adapter table, then a forced failure, then
 * the machine's own adapters. The three steps share the adapter state they set, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Trelvani/Compat/NetShims.h"
#include "Win32Ersatz/Steuerung.h"

using namespace Trelvani;
namespace S = Win32Ersatz::Steuerung;

namespace {
std::vector<std::pair<std::string, std::string>> list() {
  Compat::ifaddrs* head = nullptr;
  EXPECT_EQ(Compat::getifaddrs(&head), 0);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto* n = head; n; n = n->ifa_next) {
    char text[INET6_ADDRSTRLEN] = {};
    // The two families keep the address at different offsets, so the family picks the cast before
    // inet_ntop reads it.
    const void* addr = n->ifa_addr->sa_family == AF_INET
                           ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(n->ifa_addr)->sin_addr)
                           : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(n->ifa_addr)->sin6_addr);
    Compat::inet_ntop(n->ifa_addr->sa_family, addr, text, sizeof text);
    EXPECT_EQ(n->ifa_flags, 65u);
    out.emplace_back(n->ifa_name, text);
  }
  // The pairs hold std::string copies, so they outlive the list freed here.
  Compat::freeifaddrs(head);
  return out;
}
}  // namespace

TEST(NetShims, InterfaceListNamesAndSkipsAsTheSharedRulesExpect) {
  S::setzeAdapter({
      {"Loopback Pseudo-Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, true, {{"127.0.0.1"}, {"::1"}}},
      {"Ethernet", IF_TYPE_ETHERNET_CSMACD, true, {{"192.168.1.5"}, {"fe80::1"}}},
      {"WLAN", IF_TYPE_IEEE80211, true, {{"10.0.0.7"}}},
      {"vEthernet (Default Switch)", IF_TYPE_ETHERNET_CSMACD, true, {{"172.20.0.1"}}},
      {"VPN", IF_TYPE_TUNNEL, true, {{"10.8.0.2"}}},
      {"Unplugged", IF_TYPE_ETHERNET_CSMACD, false, {{"192.168.9.9"}}},
  });
  // One entry per address, in table order; the tunnel and the adapter marked false are missing.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"lo0", "127.0.0.1"},     {"lo0", "::1"},       {"Ethernet", "192.168.1.5"},
      {"Ethernet", "fe80::1"},  {"WLAN", "10.0.0.7"}, {"vmenet:vEthernet (Default Switch)", "172.20.0.1"},
  };
  EXPECT_EQ(list(), expected);
  S::scheitere("GetAdaptersAddresses", ERROR_NOT_SUPPORTED);
  // Starting from a non-null pointer shows that the failing call itself clears it.
  Compat::ifaddrs* head = reinterpret_cast<Compat::ifaddrs*>(1);
  EXPECT_EQ(Compat::getifaddrs(&head), -1);
  EXPECT_EQ(head, nullptr);
  S::echteAdapter();
  bool sawLoopback = false;
  for (const auto& [name, address] : list()) sawLoopback |= name == "lo0" && address == "127.0.0.1";
  EXPECT_TRUE(sawLoopback);
}
