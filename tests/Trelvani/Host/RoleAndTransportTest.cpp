// The remembered role and the launch decision, on a file-backed store; the
// forced transport and wired peer addresses given at launch.
#include <gtest/gtest.h>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Domain/RoleMemory.h"
#include "Trelvani/Network/TransportMode.h"
#include "Trelvani/Host/Network/WiredPeerAddress.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"

using namespace Trelvani;

namespace {

// Stores the plain characters, without a terminating zero or quotes.
void put(SettingsStore& store, std::string_view key, std::string_view text) {
  store.setData(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(RoleMemory, ChosenRoleAndLegacyFlag) {
  TestSupport::TempDir dir;
  FileSettingsStore store(std::filesystem::path(dir.path()) / "werte.json");
  RoleMemory memory(&store);
  EXPECT_FALSE(memory.chosen());
  // With no role stored, the single byte 1 under the legacy key reads as client.
  const std::uint8_t yes = 1;
  store.setData(RoleMemory::legacyAwaitsHostKey, std::span(&yes, 1));
  EXPECT_EQ(memory.chosen(), ConnectionRole::client);
  memory.choose(ConnectionRole::host);
  // A second store on the same path sees only what reached the file. It shows that choose wrote
  // the role at once and removed the legacy flag with it.
  FileSettingsStore reopened(store.path());
  EXPECT_EQ(RoleMemory(&reopened).chosen(), ConnectionRole::host);
  EXPECT_FALSE(reopened.data(RoleMemory::legacyAwaitsHostKey));
  EXPECT_EQ(reopened.data(RoleMemory::defaultsKey), (SettingsStore::Bytes{'h', 'o', 's', 't'}));

  // Raw names are case-sensitive, so this text counts as no role. The legacy flag is gone by now
  // and cannot step in. The same memory object notices the change, so it reads the store on each
  // call.
  put(store, RoleMemory::defaultsKey, "HOST");
  EXPECT_FALSE(memory.chosen());
  EXPECT_FALSE(RoleMemory(nullptr).chosen());
  RoleMemory(nullptr).choose(ConnectionRole::off);  // nothing to do, nothing breaks
  EXPECT_FALSE(RoleMemory::live().defaults);        // no store inside a test host
}

TEST(RoleMemory, LaunchDecisionTable) {
  using R = ConnectionRole;
  using D = RoleRestore::Decision;
  // The first four fields go into decide in this order; want is the whole decision, including the
  // reason text.
  struct Row { std::optional<R> chosen; bool flags, restore, test; D want; };
  // Order of precedence: launch flags win even over a chosen off, then switched-off restoring,
  // then test mode, then the chosen role. The second row has restoring off and test mode on, and
  // reports "disabled", which fixes the order of those two. Only the host restored from memory
  // sets the last field, and only a missing role sets the one before it.
  const Row rows[] = {
      {R::off, true, false, false, {R::host, "flags", false, false}},
      {R::host, false, false, true, {R::client, "disabled", false, false}},
      {R::host, false, true, true, {R::client, "test-mode", false, false}},
      {R::host, false, true, false, {R::host, "host", false, true}},
      {R::client, false, true, false, {R::client, "client", false, false}},
      {R::off, false, true, false, {R::off, "off", false, false}},
      {std::nullopt, false, true, false, {R::off, "unset", true, false}},
  };
  for (const auto& r : rows) EXPECT_EQ(RoleRestore::decide(r.chosen, r.flags, r.restore, r.test), r.want) << r.want.reason;
  EXPECT_EQ(connectionRoleFromRaw("client"), R::client);
  EXPECT_FALSE(connectionRoleFromRaw("Client"));
  // The same reason as in the last row: no role, no flags, restoring on, no test mode.
  EXPECT_EQ(RoleRestore::forThisLaunch().reason, "unset");
}

TEST(Transport, ModeNamesAndArguments) {
  EXPECT_EQ(displayName(TransportMode::awdl), "AWDL (Funk)");
  EXPECT_EQ(displayName(TransportMode::wired), "Kabel");
  EXPECT_TRUE(enforcesAWDLInterface(TransportMode::awdl));
  EXPECT_FALSE(enforcesAWDLInterface(TransportMode::wired));
  EXPECT_EQ(transportModeFromRaw("wired"), TransportMode::wired);
  EXPECT_FALSE(transportModeFromRaw("Wired"));
  // Arguments ignore case, unlike raw names, but surrounding blanks are not trimmed.
  EXPECT_EQ(transportModeFromArgument("WiReD"), TransportMode::wired);
  EXPECT_EQ(transportModeFromArgument("AWDL"), TransportMode::awdl);
  EXPECT_FALSE(transportModeFromArgument(" awdl"));
}

TEST(Transport, WiredPeerAddresses) {
  struct Row { const char* arg; std::optional<WiredPeerAddress> want; };
  // Without a port the default 47265 applies. Several colons without brackets are one IPv6
  // address, so a port after such an address needs brackets. Ports run from 1 to 65535; a plus
  // sign is accepted, a minus sign is not. Outer spaces and tabs are trimmed, a newline is not. An
  // inner space stays part of the host ("host " with port 81) but spoils a port (" 81").
  const Row rows[] = {
      {"studio.local", WiredPeerAddress{"studio.local", 47265}},
      {"studio.local:5000", WiredPeerAddress{"studio.local", 5000}},
      {"fe80::1%en0", WiredPeerAddress{"fe80::1%en0", 47265}},
      {"[fe80::1%en0]:6000", WiredPeerAddress{"fe80::1%en0", 6000}},
      {"[2001:db8::1]", WiredPeerAddress{"2001:db8::1", 47265}},
      {"[2001:db8::1]x", std::nullopt},
      {"[2001:db8::1", std::nullopt},
      {"[]", std::nullopt},
      {"[]:80", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:8o", std::nullopt},
      {"host:+80", WiredPeerAddress{"host", 80}},
      {"host:65535", WiredPeerAddress{"host", 65535}},
      {":80", std::nullopt},
      {"host:", std::nullopt},
      {"  10.0.0.2:81\t", WiredPeerAddress{"10.0.0.2", 81}},
      {"host :81", WiredPeerAddress{"host ", 81}},
      {"host: 81", std::nullopt},
      {"   ", std::nullopt},
      {"host\n", WiredPeerAddress{"host\n", 47265}},
  };
  for (const auto& r : rows) EXPECT_EQ(WiredPeerAddress::fromArgument(r.arg), r.want) << r.arg;
  // The result is dereferenced directly, so both arguments must parse; the table above covers the
  // same forms.
  EXPECT_TRUE(WiredPeerAddress::fromArgument("fe80::1")->isIPv6());
  EXPECT_FALSE(WiredPeerAddress::fromArgument("10.0.0.1")->isIPv6());
}

}  // namespace
