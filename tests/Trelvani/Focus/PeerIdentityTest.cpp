/*
 * Checks how a peer is recognised as this very machine, by comparing its id with ids derived from
 * the own host name, addresses and service names, and how those service names are collected per
 * source.
 */
#include "Trelvani/Focus/PeerIdentity.h"

#include <gtest/gtest.h>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Focus/OwnServiceNames.h"

namespace {

using namespace Trelvani;

TEST(PeerIdentity, IdsOfNamesAndAddressesWithATransportSuffix) {
  const UUID eigene = Device::generateDeviceUUID("buero-pc");
  struct Fall {
    std::string ziel;
    std::string hostname;
    std::vector<std::string> adressen, namen;
    bool selbst;
  };
  // A suffixed form of the host name, an address or a service name makes a match; ".local" and a
  // trailing dot on either side do not matter.
  const Fall faelle[] = {
      {"buero-pc.local-awdl", "buero-pc", {}, {}, true},
      {"buero-pc-lan", "buero-pc.local.", {}, {}, true},
      {"buero-pc", "buero-pc.local", {}, {}, false},  // the bare name's id counts only as the own id
      {"192.168.1.20-lan", "x", {"192.168.1.20"}, {}, true},
      {"werbung-bluetooth", "x", {}, {"werbung"}, true},
      {"fremd-lan", "buero-pc", {"10.0.0.1"}, {"werbung"}, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.ziel);
    // The own id is random, so a match can come only from the names and addresses.
    EXPECT_EQ(PeerIdentity::isSelf(Device::generateDeviceUUID(f.ziel), UUID::random(), f.hostname, f.adressen, f.namen),
              f.selbst);
  }
  // Equal ids suffice, even with no host name or address.
  EXPECT_TRUE(PeerIdentity::isSelf(eigene, eigene, "", {}));
}

TEST(PeerIdentity, LocalAddressesHaveNoZonesAndNoDuplicates) {
  const auto liste = PeerIdentity::localAddresses();
  for (std::size_t i = 0; i < liste.size(); ++i) {
    // '%' starts the zone of an IPv6 address, which would spoil a comparison.
    EXPECT_EQ(liste[i].find('%'), std::string::npos);
    EXPECT_FALSE(liste[i].empty());
    for (std::size_t k = i + 1; k < liste.size(); ++k) EXPECT_NE(liste[i], liste[k]);
  }
}

TEST(OwnServiceNames, OneNamePerSourceDistinctAndSorted) {
  OwnServiceNames n;
  EXPECT_TRUE(n.current().empty());
  n.set("zeta", "mdns");
  n.set("alpha", "other");
  n.set("zeta", "third");
  EXPECT_EQ(n.current(), (std::vector<std::string>{"alpha", "zeta"}));
  // "zeta" has two sources and goes only when both are cleared; nullopt and an empty string both
  // clear, and clearing twice does no harm.
  n.set(std::nullopt, "mdns");
  n.set("", "mdns");
  n.set(std::nullopt, "third");
  EXPECT_EQ(n.current(), std::vector<std::string>{"alpha"});
}

}  // namespace
