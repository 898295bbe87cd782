// The known-peer book on a file-backed store in a temporary folder: the
// stored form, change kinds, expiry, capacity, unreadable values set aside.
#include <gtest/gtest.h>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Network/KnownPeers.h"
#include "Trelvani/Protocol/Base64.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"

using namespace Trelvani;

namespace {

// Gives each test its own folder, store, clock and event recorder. The member order matters: the
// store builds its path from dir, so dir must be constructed first and is destroyed after it.
struct KnownPeersFixture : ::testing::Test {
  TestSupport::TempDir dir;
  FileSettingsStore store{std::filesystem::path(dir.path()) / "werte.json"};
  // This is 2027-01-15T08:00:00Z, the time written out in the expected JSON below; changing one
  // means changing the other.
  Date clock = Date{} + std::chrono::seconds(1'800'000'000);
  TestSupport::Protokollrekorder events;

  // Each call makes a new book that loads from the same store, which is how the tests imitate a
  // restart. The clock is read through this at call time, so moving it also affects books already
  // open. A book uses the fixture's store and recorder and must not outlive them.
  std::unique_ptr<KnownPeers> open(int capacity = KnownPeers::defaultCapacity) {
    return std::make_unique<KnownPeers>(&store, [this] { return clock; }, KnownPeers::defaultMaxAge, capacity,
                                        events.senke());
  }
  // A pin of n equal bytes. 32 is the accepted length; other lengths serve the rejection cases.
  static Crypto::Bytes pin(std::uint8_t b, std::size_t n = 32) { return Crypto::Bytes(n, b); }
  static Device device(std::string name, ConnectionType t = ConnectionType::lan) {
    Device d;
    // The id is derived before the name is moved away. Equal names give equal ids, so a repeated
    // device counts as unchanged.
    d.id = Device::generateDeviceUUID(name);
    d.name = std::move(name);
    d.connectionType = t;
    return d;
  }
  std::string stored() {
    // A missing value and an empty one look the same here; tests that care about the difference
    // ask the store directly.
    auto v = store.data(KnownPeers::storeKey);
    return v ? std::string(v->begin(), v->end()) : "";
  }
  // Bypasses the book, so call it before open(): a book that is already open keeps what it loaded.
  void putRaw(std::string_view text) {
    store.setData(KnownPeers::storeKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
};

TEST_F(KnownPeersFixture, RememberWritesTheStoredForm) {
  auto book = open();
  EXPECT_EQ(book->remember(pin(1), device("Studio")), KnownPeers::Change::added);
  const auto id = Device::generateDeviceUUID("Studio").text();
  // The comparison is byte for byte, so the alphabetical key order and the absence of spaces are
  // part of the stored form.
  const std::string want = R"({"peers":[{"connectionType":"lan","deviceId":")" + id +
                           R"(","firstSeen":"2027-01-15T08:00:00Z","lastSeen":"2027-01-15T08:00:00Z","name":"Studio","pin":")" +
                           Base64::encode(pin(1)) + R"("}],"version":1})";
  EXPECT_EQ(stored(), want);
  // The event shortens its values: 16 hex digits cover the first 8 of the pin's 32 bytes, and the
  // id is cut to 8 characters.
  EXPECT_EQ(events.alle(), (std::vector<TestSupport::Protokollrekorder::Eintrag>{
                               {"peer.known",
                                {{"pin", "0101010101010101"}, {"dev", "Studio"}, {"id", id.substr(0, 8)}, {"change", "added"}}}}));

  clock += std::chrono::seconds(5);
  // Unchanged refers to the device's details. The sighting still moves lastSeen forward and is
  // written to the store, while firstSeen stays.
  EXPECT_EQ(book->remember(pin(1), device("Studio")), KnownPeers::Change::unchanged);
  const auto p = book->peer(pin(1));
  EXPECT_EQ(p->lastSeen, clock);
  EXPECT_EQ(p->firstSeen, clock - std::chrono::seconds(5));
  EXPECT_NE(stored().find("08:00:05Z"), std::string::npos);

  // The first round changes the name and the second just the connection type; either is enough for
  // an update.
  for (const auto& changed : {device("Study"), device("Study", ConnectionType::awdl)})
    EXPECT_EQ(book->remember(pin(1), changed), KnownPeers::Change::updated);
  auto other = device("Study", ConnectionType::awdl);
  other.id = UUID::random();
  // The pin identifies the peer, so a new device id under a known pin replaces the old id and does
  // not add a second entry.
  EXPECT_EQ(book->remember(pin(1), other), KnownPeers::Change::updated);
  EXPECT_EQ(book->peer(pin(1))->deviceId, other.id);

  // Reopened from the file: the same book, to the second.
  auto again = open();
  EXPECT_EQ(again->all(), book->all());
}

TEST_F(KnownPeersFixture, WrongPinLengthsChangeNothing) {
  auto book = open();
  // One byte too few and one too many are both refused, without an entry, a write or an event.
  for (std::size_t n : {31u, 33u}) EXPECT_EQ(book->remember(pin(2, n), device("A")), KnownPeers::Change::unchanged);
  EXPECT_EQ(book->count(), 0);
  EXPECT_FALSE(store.data(KnownPeers::storeKey));
  EXPECT_TRUE(events.alle().empty());
  EXPECT_FALSE(book->peer(pin(2, 31)));
}

TEST_F(KnownPeersFixture, CapacityAndExpiry) {
  auto book = open();
  for (int i = 0; i < 64; ++i) {
    // Distinct times make the eviction order definite: M0 is the oldest when the 65th peer arrives
    // and is the one dropped.
    clock += std::chrono::seconds(1);
    book->remember(pin(static_cast<std::uint8_t>(i)), device("M" + std::to_string(i)));
  }
  clock += std::chrono::seconds(1);
  book->remember(pin(200), device("New"));
  EXPECT_EQ(book->count(), 64);
  EXPECT_FALSE(book->peer(pin(0)));
  EXPECT_TRUE(book->peer(pin(1)));
  // The list runs from the latest sighting to the oldest.
  EXPECT_EQ(book->all().front().name, "New");

  // Exactly 180 days after lastSeen stays; a second more goes at the next remember.
  auto aged = open();
  aged->forget(pin(200));  // room for one more, so only age prunes below
  // Puts the clock exactly on the age limit of pin 1, where the entry must still survive.
  clock = addingSeconds(aged->peer(pin(1))->lastSeen, KnownPeers::defaultMaxAge);
  aged->remember(pin(201), device("Later"));
  EXPECT_TRUE(aged->peer(pin(1)));
  clock += std::chrono::seconds(1);
  EXPECT_TRUE(aged->peer(pin(1)));  // no pruning without a remember
  aged->remember(pin(201), device("Later"));
  EXPECT_FALSE(aged->peer(pin(1)));
  // Pin 2 was last seen one second after pin 1, so it now stands exactly on the limit and stays.
  EXPECT_TRUE(aged->peer(pin(2)));
}

TEST_F(KnownPeersFixture, ReadingStoredValues) {
  const auto p = Base64::encode(pin(7));
  const auto q = Base64::encode(pin(8, 16));
  auto element = [&](const std::string& pinText, const std::string& name) {
    return R"({"connectionType":"awdl","deviceId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","firstSeen":"2027-01-01T00:00:00Z","lastSeen":"2027-01-10T00:00:00Z","name":")" +
           name + R"(","pin":")" + pinText + R"("})";
  };
  // Version 0 is still readable. The 16-byte pin is skipped without spoiling the rest, and of two
  // entries with the same pin the later one wins, which leaves one peer out of three.
  putRaw(R"({"version":0,"peers":[)" + element(p, "first") + "," + element(q, "short") + "," + element(p, "later") + "]}");
  auto book = open();
  EXPECT_EQ(book->count(), 1);
  EXPECT_EQ(book->peer(pin(7))->name, "later");
  EXPECT_EQ(book->peer(pin(7))->connectionType, ConnectionType::awdl);
  EXPECT_TRUE(events.alle().empty());

  // Dates far from today read and write back unchanged.
  for (const std::string year : {"0001", "2427", "9999"}) {
    // The text already has the key order and the upper-case id that encode produces; otherwise the
    // round trip could not match byte for byte.
    const std::string text = R"({"peers":[{"connectionType":"lan","deviceId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","firstSeen":")" +
                             year + R"(-01-01T00:00:00Z","lastSeen":"2027-01-10T00:00:00Z","name":"x","pin":")" + p +
                             R"("}],"version":1})";
    const auto peers = KnownPeers::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(peers) << year;
    const auto again = KnownPeers::encode(*peers);
    EXPECT_EQ(std::string(again->begin(), again->end()), text);
  }

  // In order: a newer version, no JSON, no version, an unknown connection type, fractional seconds
  // and a missing firstSeen. One malformed entry rejects the whole value, unlike a pin of the
  // wrong length, which costs just that entry.
  const std::string unreadable[] = {
      R"({"version":2,"peers":[]})",
      "not json",
      R"({"peers":[]})",
      R"({"version":1,"peers":[{"connectionType":"wifi","deviceId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","firstSeen":"2027-01-01T00:00:00Z","lastSeen":"2027-01-01T00:00:00Z","name":"x","pin":")" + p + R"("}]})",
      R"({"version":1,"peers":[{"connectionType":"lan","deviceId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","firstSeen":"2027-01-01T00:00:00.5Z","lastSeen":"2027-01-01T00:00:00Z","name":"x","pin":")" + p + R"("}]})",
      R"({"version":1,"peers":[{"connectionType":"lan","deviceId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","lastSeen":"2027-01-01T00:00:00Z","name":"x","pin":")" + p + R"("}]})",
  };
  for (const auto& text : unreadable) {
    EXPECT_FALSE(KnownPeers::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) << text;
  }
}

TEST_F(KnownPeersFixture, UnreadableValueIsSetAsideBeforeTheNextWrite) {
  putRaw(R"({"version":2,"peers":[]})");
  auto book = open();
  EXPECT_EQ(book->count(), 0);
  // An unreadable value gives an empty book and one event, so the loss shows up in the log.
  EXPECT_EQ(events.alle(),
            (std::vector<TestSupport::Protokollrekorder::Eintrag>{{"peer.known.load", {{"result", "unreadable"}}}}));
  EXPECT_EQ(stored(), R"({"version":2,"peers":[]})");  // loading writes nothing
  EXPECT_FALSE(store.data(KnownPeers::asideKey(1)));

  // The first write must copy the old value to the aside key before replacing it, or data from a
  // newer version would be lost.
  book->remember(pin(1), device("A"));
  const auto aside = store.data(KnownPeers::asideKey(1));
  ASSERT_TRUE(aside);
  EXPECT_EQ(std::string(aside->begin(), aside->end()), R"({"version":2,"peers":[]})");
  EXPECT_NE(stored().find("\"version\":1"), std::string::npos);

  // A second unreadable value gets its own aside key; reset sets it aside too.
  putRaw("garbage");
  auto second = open();
  second->reset();
  // Aside key 1 is still taken, so this value goes to 2 and the earlier copy survives.
  EXPECT_EQ(store.data(KnownPeers::asideKey(2)), (SettingsStore::Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}));
  EXPECT_FALSE(store.data(KnownPeers::storeKey));
}

TEST_F(KnownPeersFixture, ForgetResetAndDevice) {
  auto book = open();
  EXPECT_FALSE(book->forget(pin(9)));
  // Forgetting an unknown pin must not create a stored value.
  EXPECT_FALSE(store.data(KnownPeers::storeKey));
  book->remember(pin(9), device("Nine", ConnectionType::awdl));
  EXPECT_TRUE(book->forget(pin(9)));
  // Forgetting the last peer leaves an empty list behind, whereas reset removes the key
  // altogether.
  EXPECT_EQ(stored(), R"({"peers":[],"version":1})");
  book->remember(pin(9), device("Nine", ConnectionType::awdl));
  book->reset();
  EXPECT_EQ(book->count(), 0);
  EXPECT_FALSE(store.data(KnownPeers::storeKey));

  KnownPeer known{pin(3), UUID::random(), "Studio", ConnectionType::awdl, clock, clock};
  // The form of the address picks the field: this one goes to IPv6 with its zone suffix kept, the
  // dotted one below to IPv4, and the other field stays empty.
  const auto v6 = known.device("fe80::1%en0");
  EXPECT_EQ(v6.ipv6Address, "fe80::1%en0");
  EXPECT_FALSE(v6.ipv4Address);
  EXPECT_EQ(v6.port, 47265);
  EXPECT_EQ(v6.lastSeen, clock);
  EXPECT_EQ(v6.id, known.deviceId);
  const auto v4 = known.device("10.0.0.4");
  EXPECT_EQ(v4.ipv4Address, "10.0.0.4");
  EXPECT_FALSE(v4.ipv6Address);
  EXPECT_FALSE(v4.serviceName || v4.hostName || v4.isHost || v4.isConnected);
  // The stored id is random here, so it cannot coincide with the ids derived from the name; the
  // set has to gather both kinds.
  const auto ids = known.identityIds();
  EXPECT_TRUE(ids.contains(known.deviceId));
  EXPECT_TRUE(ids.contains(Device::generateDeviceUUID("Studio")));
  for (const auto& v : Device::transportVariantIds("Studio")) EXPECT_TRUE(ids.contains(v));
}

TEST(KnownPeersShared, RunsWithoutAStoreInATestHost) {
  // The shared book must start empty in a test process, or results would depend on the machine's
  // own peers.
  EXPECT_EQ(KnownPeers::shared().count(), 0);
}

}  // namespace
