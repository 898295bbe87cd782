// Matching an incoming connection to a device entry, the hello correction,
// the re-key plan and the connection pin registry.
#include <gtest/gtest.h>

#include "Trelvani/Host/Network/ConnectionPinRegistry.h"
#include "Trelvani/Host/Network/IncomingPeerMatch.h"
#include "Trelvani/Host/Network/IncomingRekeyPlan.h"

using namespace Trelvani;

namespace {

using Match = IncomingPeerMatch;

// The id is built from name and transport only, so two entries with the same name and transport
// share an id whatever their addresses are, while lan and awdl entries of one name differ. The id
// must be computed before the name is moved into the device.
Device dev(std::string name, std::optional<std::string> v4 = std::nullopt, std::optional<std::string> v6 = std::nullopt,
           ConnectionType t = ConnectionType::lan) {
  Device d;
  d.id = Device::generateDeviceUUID(name + "-" + std::string(rawValue(t)));
  d.name = std::move(name);
  d.ipv4Address = std::move(v4);
  d.ipv6Address = std::move(v6);
  d.connectionType = t;
  return d;
}

// A result holds the index of the entry, the tier that matched and the number of candidates. The
// tiers run from an exact address, over one that is equal without its zone, to entries that have
// no address yet.
TEST(PeerMatch, FindByAddress) {
  const std::vector<Device> zone = {dev("a", std::nullopt, "fe80::1%en0")};
  EXPECT_EQ(Match::find("fe80::1%en5", zone), (Match::Result{0, Match::Tier::zoneless, 1}));
  // Without their zones both entries would fit. The exact tier is tried first, so index 1 is found
  // with one candidate instead of two.
  const std::vector<Device> both = {dev("a", std::nullopt, "fe80::1%en0"), dev("b", std::nullopt, "fe80::1%en5")};
  EXPECT_EQ(Match::find("fe80::1%en5", both), (Match::Result{1, Match::Tier::exact, 1}));

  // No entry has this address, but only "none" has no address at all, so it is the one that can
  // adopt it.
  const std::vector<Device> sole = {dev("v4", "10.0.0.1"), dev("none")};
  EXPECT_EQ(Match::find("10.0.0.9", sole), (Match::Result{1, Match::Tier::sole, 1}));

  const std::vector<Device> two = {dev("x", std::nullopt, std::nullopt, ConnectionType::lan),
                                   dev("x", std::nullopt, std::nullopt, ConnectionType::awdl)};
  // Two entries without an address are left, and the transport decides: the awdl0 zone points to
  // the awdl entry, the global address below to the lan entry. The count of 2 marks the result as
  // a guess among several.
  EXPECT_EQ(Match::find("FE80::2%awdl0", two), (Match::Result{1, Match::Tier::guessed, 2}));
  EXPECT_EQ(Match::find("2001:db8::5", two), (Match::Result{0, Match::Tier::guessed, 2}));

  const std::vector<Device> dual = {dev("d", "10.0.0.3", "2001:db8::3")};
  // An entry that also has an IPv4 address is not found by its IPv6 address, while the entries
  // above with IPv6 alone are. Having addresses already, it cannot adopt a new one either.
  EXPECT_FALSE(Match::find("2001:db8::3", dual));
  EXPECT_FALSE(Match::isAdoptable(dual[0]));
  EXPECT_FALSE(Match::find("10.0.0.1", {}));

  EXPECT_EQ(Match::normalize("fe80::1%en0"), "fe80::1");
  EXPECT_FALSE(Match::normalize(""));
  EXPECT_FALSE(Match::normalize(std::nullopt));
  EXPECT_EQ(rawValue(Match::Tier::guessed), "guessed");
}

// Here the pin has already told who the peer is, so only entries that belong to the known peer
// matter and the address merely helps to choose among them.
TEST(PeerMatch, ResolvePinned) {
  KnownPeer known{Crypto::Bytes(32, 1), UUID::random(), "Studio", ConnectionType::lan, {}, {}};
  const auto variants = Device::transportVariantIds("Studio");
  std::vector<Device> devices = {dev("other", "10.0.0.1"), dev("Studio", std::nullopt, "fe80::4%en0"),
                                 dev("Studio", "10.0.0.4")};
  // Both Studio entries got the same id from dev(), as they share name and transport. The new ids
  // tie them to the peer in two ways: one is a transport variant of its name, the other the
  // remembered device id.
  devices[1].id = variants[1];
  devices[2].id = known.deviceId;
  EXPECT_EQ(Match::resolvePinned("10.0.0.4", devices, known), Match::PinnedResolution::listed(2, 2));
  // With nothing listed, the device is built from the remembered peer and takes the address of the
  // incoming connection.
  const auto remembered = Match::resolvePinned("10.0.0.4", {}, known);
  EXPECT_EQ(remembered.kind, Match::PinnedResolution::Kind::remembered);
  EXPECT_EQ(remembered.device->ipv4Address, "10.0.0.4");
}

// The arguments are the current entry, the name claimed in the hello, the listed devices and the
// ids confirmed by the pin. Only the last can move a connection to another entry; a name alone
// leads at most to a rename.
TEST(PeerMatch, HelloCorrectionNeedsThePin) {
  const Device current = dev("study", "10.0.0.9");
  // Case and a trailing " (2)" do not make a different machine, and an empty name claims nothing,
  // so both leave the entry as it is.
  EXPECT_EQ(Match::helloCorrection(current, "Study (2)", {}, {}), Match::HelloVerdict::sameMac());
  EXPECT_EQ(Match::helloCorrection(current, "", {}, {}), Match::HelloVerdict::sameMac());
  // No listed device is called Kitchen, so there is nothing to move to and only the name changes.
  EXPECT_EQ(Match::helloCorrection(current, "Kitchen", {dev("Office")}, {}), Match::HelloVerdict::renameOnly());

  const std::vector<Device> differently = {dev("Mac-mini"), dev("Mac mini", std::nullopt, std::nullopt, ConnectionType::awdl)};
  // Both spellings match the claimed name loosely but differ from each other, so they count as two
  // machines and neither is chosen. Entries with an identical name, as in the next list, are
  // transports of one machine.
  EXPECT_EQ(Match::helloCorrection(current, "Mac mini", differently, {}), Match::HelloVerdict::ambiguous(2));

  std::vector<Device> same = {dev("Mac mini", "10.0.0.20", std::nullopt, ConnectionType::awdl),
                              dev("Mac mini", "10.0.0.21", std::nullopt, ConnectionType::lan)};
  same[1].isConnected = false;
  // A claimed name without the pin's word for it moves nothing.
  EXPECT_EQ(Match::helloCorrection(current, "Mac mini", same, {}), Match::HelloVerdict::unconfirmed());

  // From here on the pin vouches for both entries, so the choice falls to the transport.
  const std::unordered_set<UUID> both = {same[0].id, same[1].id};
  Device connected = current;
  connected.isConnected = true;
  const auto v = Match::helloCorrection(connected, "Mac mini", same, both);
  // Must stop the test on failure, because the following lines read the device, which only a move
  // supplies.
  ASSERT_EQ(v.kind, Match::HelloVerdict::Kind::rekey);
  EXPECT_EQ(v.device->id, same[1].id);  // the current transport
  EXPECT_EQ(v.device->ipv4Address, "10.0.0.9");
  EXPECT_TRUE(v.device->isConnected);

  const Device overAwdlBt = dev("study", std::nullopt, "fe80::9%en0", ConnectionType::bluetooth);
  const auto first = Match::helloCorrection(overAwdlBt, "Mac mini", same, both);
  EXPECT_EQ(first.device->id, same[0].id);
  EXPECT_EQ(first.device->ipv4Address, "10.0.0.20");
  EXPECT_EQ(first.device->ipv6Address, "fe80::9%en0");

  // The current transport is lan, but only the awdl entry is confirmed. Confirmation comes before
  // transport.
  const auto onlyOne = Match::helloCorrection(connected, "Mac mini", same, {same[0].id});
  EXPECT_EQ(onlyOne.device->id, same[0].id);
}

// Sets up the move of a connection from old to target. By default the live name differs from the
// matched one in case only and both keys are "k", so a test sees a rename or a reachability change
// only if it asks for one.
struct RekeyFixture : ::testing::Test {
  Device old = dev("old", "10.0.0.1");
  Device target = dev("Target", "10.0.0.2");
  IncomingRekeyPlan::Input input() {
    IncomingRekeyPlan::Input in;
    in.old = old;
    in.target = target;
    in.matchedName = "target";
    in.liveName = "TARGET";
    in.oldMac = "k";
    in.newMac = "k";
    return in;
  }
};

TEST_F(RekeyFixture, NamesAndConnectedState) {
  // The live name counts as a rename only if it differs from the matched name by more than case.
  // TARGET against target keeps the stored spelling, Renamed replaces it.
  EXPECT_EQ(IncomingRekeyPlan::finalName("Target", "TARGET", "target"), "Target");
  EXPECT_EQ(IncomingRekeyPlan::finalName("Target", "Renamed", "target"), "Renamed");
  auto r = IncomingRekeyPlan::plan(input(), {});
  EXPECT_EQ(r.device.name, "Target");
  EXPECT_FALSE(r.device.isConnected);
  IncomingRekeyPlan::Tables t;
  // The same device appears twice and only one copy is connected. One is enough for the moved
  // entry to be connected, and both copies collapse into one.
  Device o1 = old, o2 = old;
  o1.isConnected = true;
  t.connectedDevices = {o1, o2};
  r = IncomingRekeyPlan::plan(input(), t);
  EXPECT_TRUE(r.device.isConnected);
  ASSERT_EQ(r.tables.connectedDevices.size(), 1u);
  EXPECT_EQ(r.tables.connectedDevices[0], r.device);
}

// State kept per device id has to follow the connection to the target id, and the address it came
// from moves between the discovered entries.
TEST_F(RekeyFixture, SlotsPinsAndDiscovered) {
  IncomingRekeyPlan::Tables t;
  t.handshakeSlots = {{old.id, 7}, {target.id, 3}};
  t.refusedPairingPins = {{old.id, {1, 2}}};
  Device oldSeen = old;
  oldSeen.ipv6Address = "2001:db8::1";
  t.discoveredDevices = {oldSeen, target};
  auto in = input();
  in.sourceIP = "2001:db8::1";
  auto r = IncomingRekeyPlan::plan(in, t);
  // The slot of the old id wins: 7 moves over and replaces the target's 3, and no key remains for
  // the old id.
  EXPECT_EQ(r.tables.handshakeSlots, (std::map<UUID, std::uint64_t>{{target.id, 7}}));
  EXPECT_EQ(r.tables.refusedPairingPins, (std::map<UUID, Crypto::Bytes>{{target.id, {1, 2}}}));
  // Only the address that equals the source IP leaves the old entry; its IPv4 address stays.
  EXPECT_FALSE(r.tables.discoveredDevices[0].ipv6Address);
  EXPECT_EQ(r.tables.discoveredDevices[0].ipv4Address, "10.0.0.1");
  EXPECT_EQ(r.tables.discoveredDevices[1].ipv6Address, "2001:db8::1");

  // With no slot under the old id there is nothing to move, and the target's own 3 must not be
  // lost.
  t.handshakeSlots = {{target.id, 3}};
  in.sourceIP = "10.0.0.1";
  r = IncomingRekeyPlan::plan(in, t);
  EXPECT_EQ(r.tables.handshakeSlots.at(target.id), 3u);
  EXPECT_FALSE(r.tables.discoveredDevices[0].ipv4Address);
  EXPECT_EQ(r.tables.discoveredDevices[1].ipv4Address, "10.0.0.1");

  // Without a source IP it is unknown which address to move, so both entries stay untouched.
  in.sourceIP.reset();
  EXPECT_EQ(IncomingRekeyPlan::plan(in, t).tables.discoveredDevices, t.discoveredDevices);

  // Old and target the same entry.
  in = input();
  // Moving an entry onto itself must not erase it: a plain copy followed by a delete of the old
  // key would lose the slot.
  in.target = old;
  in.sourceIP = "10.0.0.5";
  t = {};
  t.handshakeSlots = {{old.id, 1}};
  t.connectedDevices = {old, target};
  t.discoveredDevices = {old};
  r = IncomingRekeyPlan::plan(in, t);
  EXPECT_EQ(r.tables.handshakeSlots.at(old.id), 1u);
  EXPECT_EQ(r.tables.connectedDevices.back().id, old.id);
  EXPECT_EQ(r.tables.discoveredDevices[0].ipv4Address, "10.0.0.5");
}

// Reachability is stored by key and not by device id, so it changes only when the key does. The
// second half covers the bound master device.
TEST_F(RekeyFixture, ReachabilityAndRebind) {
  IncomingRekeyPlan::Tables t;
  const Date now = Date{} + std::chrono::seconds(100);
  // An earlier failure under "k" gives the move something to clear.
  t.reachability.apply(PeerObservation::noRoute("x"), "k", now);
  auto in = input();
  in.managerConnected = true;
  auto r = IncomingRekeyPlan::plan(in, t);
  EXPECT_FALSE(r.reachabilityChanged);
  EXPECT_EQ(r.tables.reachability, t.reachability);
  // With a new key the old record goes away completely, and since the manager is connected, "n"
  // starts as connected instead of inheriting the failure.
  in.newMac = "n";
  in.now = now;
  r = IncomingRekeyPlan::plan(in, t);
  EXPECT_TRUE(r.reachabilityChanged);
  EXPECT_FALSE(r.tables.reachability.entries().contains("k"));
  EXPECT_EQ(r.tables.reachability.state("n", now), PeerReachability::connected);

  t.masterDevice = old;
  // A client bound to the old device needs a rebuild, but not while it holds the focus. As a
  // non-client it needs none, yet the stored master device still changes to the target.
  in.bound = in.roleIsClient = in.focusHeld = true;
  EXPECT_EQ(IncomingRekeyPlan::plan(in, t).rebind, IncomingRekeyPlan::Rebind::skippedActive);
  in.focusHeld = false;
  EXPECT_EQ(IncomingRekeyPlan::plan(in, t).rebind, IncomingRekeyPlan::Rebind::rebuild);
  in.roleIsClient = false;
  r = IncomingRekeyPlan::plan(in, t);
  EXPECT_EQ(r.rebind, IncomingRekeyPlan::Rebind::none);
  EXPECT_EQ(r.tables.masterDevice->id, target.id);

  // The new name must reach every copy of the target: the planned device, the master device and
  // the connected list.
  r.adoptName("Neu", target.id);
  EXPECT_EQ(r.device.name, "Neu");
  EXPECT_EQ(r.tables.masterDevice->name, "Neu");
  EXPECT_EQ(r.tables.connectedDevices.back().name, "Neu");

  using V = IncomingRekeyPlan::OccupantVerdict;
  // No occupant leaves the place free, a disconnected one may be evicted, and a discovering one
  // blocks. The blocked verdict carries the status text so that it can be reported.
  EXPECT_EQ(IncomingRekeyPlan::occupantVerdict(std::nullopt).kind, V::Kind::none);
  EXPECT_EQ(IncomingRekeyPlan::occupantVerdict(ConnectionState::disconnected()).kind, V::Kind::evict);
  const auto blocked = IncomingRekeyPlan::occupantVerdict(ConnectionState::discovering());
  EXPECT_EQ(blocked.kind, V::Kind::blocked);
  EXPECT_EQ(blocked.occupant, ConnectionState::discovering().statusText());
}

// The registry refers to connections without keeping them alive, so an entry may outlive its
// object and an address alone is no proof of identity.
TEST(ConnectionPins, WeakOwnership) {
  struct Conn { int n = 0; };
  ConnectionPinRegistry registry;
  auto c = std::make_shared<Conn>();
  registry.record(Crypto::Bytes{1}, c);
  EXPECT_EQ(registry.pin(c), Crypto::Bytes{1});
  EXPECT_EQ(registry.liveCount(), 1u);
  // Recording the same object again replaces its pin and adds no second entry.
  registry.record(Crypto::Bytes{2}, c);
  EXPECT_EQ(registry.pin(c), Crypto::Bytes{2});
  EXPECT_EQ(registry.storedCount(), 1u);

  auto other = std::make_shared<Conn>();
  // Identity and object must belong together: the identity of c presented with another connection
  // gives no pin.
  EXPECT_FALSE(registry.lookup(ConnectionPinRegistry::identity(c), other));
  EXPECT_EQ(registry.lookup(ConnectionPinRegistry::identity(c), c), Crypto::Bytes{2});

  // Read before the reset, since afterwards c no longer knows the address.
  const auto oldId = ConnectionPinRegistry::identity(c);
  c.reset();
  EXPECT_EQ(registry.liveCount(), 0u);
  // The dead entry is no longer live but still stored; nothing has cleaned it up yet.
  EXPECT_EQ(registry.storedCount(), 1u);
  // Whatever object now sits at the old identity gets nothing.
  std::shared_ptr<Conn> reused(reinterpret_cast<Conn*>(const_cast<void*>(oldId)), [](Conn*) {});
  // The pointer has the old address but an ownership of its own, which is how the registry tells
  // it apart. It is not dereferenced, and its empty deleter keeps it from freeing memory it does
  // not own.
  EXPECT_FALSE(registry.lookup(oldId, reused));
  registry.record(Crypto::Bytes{3}, other);
  // Recording sweeps out dead entries. Otherwise the old entry and the new one would make two.
  EXPECT_EQ(registry.storedCount(), 1u);
}

}  // namespace
