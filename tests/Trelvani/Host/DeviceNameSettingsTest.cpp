// Device name settings: the pure helpers, the store writes and notices, the
// remember rules, and two writers racing for the store.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "Trelvani/Host/DeviceNameSettings.h"
#include "Trelvani/Host/Runtime/NotificationCenter.h"

using namespace Trelvani;
using Bytes = SettingsStore::Bytes;

namespace {

// Keeps values in memory, counts the writes per key and lets a test halt a write through a hook.
// The mutex guards both maps because the racing test uses the store from several threads.
class MemoryStore final : public SettingsStore {
 public:
  std::optional<Bytes> data(std::string_view key) override {
    std::lock_guard<std::mutex> g(m);
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool setData(std::string_view key, std::span<const std::uint8_t> value) override {
    // Called before the lock is taken: a writer halted here must not keep other threads from
    // reading or writing the store.
    if (beforeWrite) beforeWrite(std::string(key));
    std::lock_guard<std::mutex> g(m);
    ++writes[std::string(key)];
    values[std::string(key)] = Bytes(value.begin(), value.end());
    return true;
  }
  bool remove(std::string_view key) override {
    std::lock_guard<std::mutex> g(m);
    values.erase(std::string(key));
    return true;
  }
  // A missing key gives a JSON null, while stored text that is not JSON makes parse throw.
  nlohmann::json json(const char* key) {
    auto d = data(key);
    return d ? nlohmann::json::parse(d->begin(), d->end()) : nlohmann::json();
  }
  // Plants raw text past the hook and the write count, so malformed content can be set up without
  // disturbing either.
  void put(const char* key, const std::string& text) { values[key] = Bytes(text.begin(), text.end()); }

  std::mutex m;
  std::map<std::string, Bytes> values;
  std::map<std::string, int> writes;
  std::function<void(const std::string&)> beforeWrite;
};

// Counts change notices for as long as it lives. The callback holds this object's address, so the
// destructor has to remove the observer, and the counter must not be moved or copied.
struct NoticeCounter {
  int count = 0;
  NotificationCenter::ObserverId id =
      NotificationCenter::defaultCenter().addObserver(DeviceNameSettings::didChange, [this] { ++count; });
  ~NoticeCounter() { NotificationCenter::defaultCenter().removeObserver(id); }
};

}  // namespace

TEST(DeviceNameSettings, PureHelpers) {
  using S = DeviceNameSettings;
  EXPECT_EQ(S::sanitize(" B\xC3\xBCro\tMac \n"), "B\xC3\xBCro Mac");
  // 45 characters: a cut after 40 leaves the 39 letters and the space, and trimming then removes
  // the space as well.
  const std::string name45 = std::string(39, 'a') + " " + std::string(5, 'b');
  EXPECT_EQ(S::sanitize(name45), std::string(39, 'a'));
  EXPECT_EQ(S::sanitize("\t \n"), std::nullopt);

  // Blanks, brackets and a zone are tolerated around an address, even a zone with nothing after
  // the '%'.
  for (const char* yes : {"192.168.1.20", " [fe80::1%en0] ", "fe80::1%"}) EXPECT_TRUE(S::isAddressLiteral(yes)) << yes;
  for (const char* no : {"Annas-MacBook.local", "[]", ""}) EXPECT_FALSE(S::isAddressLiteral(no)) << no;

  // A ".local" ending in either case, a trailing dot and a counter such as " (2)" are removed;
  // ".local" alone stays, since removing it would leave nothing.
  EXPECT_EQ(S::storedSpelling("Annas-MacBook-Pro (2).local"), "Annas-MacBook-Pro (2)");
  EXPECT_EQ(S::storedSpelling("Annas-MacBook-Pro.LOCAL"), "Annas-MacBook-Pro");
  EXPECT_EQ(S::storedSpelling(" Studio (3) "), "Studio");
  EXPECT_EQ(S::storedSpelling("Studio.local."), "Studio");
  EXPECT_EQ(S::storedSpelling(".local"), ".local");
  EXPECT_EQ(S::macKey("Annas-MacBook-Pro (2).local"), Device::normalizedName("Annas-MacBook-Pro (2).local"));
}

TEST(DeviceNameSettings, CustomNamesWriteAndAnnounceOnlyChanges) {
  MemoryStore store;
  DeviceNameSettings settings(store);
  NoticeCounter notices;
  settings.setName("B\xC3\xBCro", "Studio.local");
  // "Studio.local" and "studio" share one key, so this repeats the stored value and causes neither
  // a write nor a notice.
  settings.setName("B\xC3\xBCro", "studio");
  EXPECT_EQ(store.writes[DeviceNameSettings::namesKey], 1);
  EXPECT_EQ(notices.count, 1);
  EXPECT_EQ(store.json(DeviceNameSettings::namesKey), (nlohmann::json{{"studio", "B\xC3\xBCro"}}));
  EXPECT_EQ(settings.customName("STUDIO (2)"), "B\xC3\xBCro");
  EXPECT_EQ(settings.displayName("Studio"), "B\xC3\xBCro");

  // None of these three changes anything: "Air" has no name to remove, a blank name counts as no
  // name, and "..." leaves no usable key.
  settings.setName(std::nullopt, "Air");
  settings.setName("   ", "Air");
  settings.setName("x", "...");
  EXPECT_EQ(store.writes[DeviceNameSettings::namesKey], 1);
  EXPECT_EQ(notices.count, 1);
  settings.setName(std::nullopt, "Studio");
  EXPECT_EQ(notices.count, 2);
  EXPECT_TRUE(settings.allNames().empty());

  // A new instance reads what was stored; a value of the wrong shape reads as empty.
  settings.setName("Keller", "Mini");
  EXPECT_EQ(DeviceNameSettings(store).allNames(), (std::map<std::string, std::string>{{"mini", "Keller"}}));
  // Two kinds of bad content: valid JSON with a number where a name belongs, and text that is not
  // JSON at all. Reading either must not throw.
  store.put(DeviceNameSettings::namesKey, R"({"mini": 5})");
  store.put(DeviceNameSettings::identitiesKey, "kaputt");
  DeviceNameSettings reread(store);
  EXPECT_TRUE(reread.allNames().empty());
  EXPECT_EQ(reread.macKeyForDeviceId("x"), std::nullopt);
}

TEST(DeviceNameSettings, RememberAndLookups) {
  MemoryStore store;
  DeviceNameSettings settings(store);
  NoticeCounter notices;
  settings.remember("ID-2", "Annas-MacBook-Pro.local");
  settings.remember("ID-1", "annas-macbook-pro");
  // Sorted by id, not in the order in which they were remembered.
  EXPECT_EQ(settings.deviceIds("Annas-MacBook-Pro (2)"), (std::vector<std::string>{"ID-1", "ID-2"}));
  // The host name is kept per Mac, not per id: ID-2 reports the spelling that came in later with
  // ID-1.
  EXPECT_EQ(settings.lastKnownHostname("ID-2"), "annas-macbook-pro");
  EXPECT_EQ(settings.macKeyForDeviceId("ID-1"), "annasmacbookpro");
  EXPECT_EQ(store.writes[DeviceNameSettings::identitiesKey], 2);
  EXPECT_EQ(store.writes[DeviceNameSettings::hostnamesKey], 2);
  // An exact repeat writes nothing. Remembering posts no notice either, as the count of 0 below
  // shows.
  settings.remember("ID-1", "annas-macbook-pro");
  EXPECT_EQ(store.writes[DeviceNameSettings::identitiesKey], 2);
  EXPECT_EQ(notices.count, 0);

  // An address never overrides a name; for a new id it records its own key.
  settings.remember("ID-1", "192.168.1.20");
  EXPECT_EQ(settings.macKeyForDeviceId("ID-1"), "annasmacbookpro");
  settings.remember("ID-9", "192.168.1.20");
  EXPECT_EQ(settings.macKeyForDeviceId("ID-9"), Device::normalizedName("192.168.1.20"));
  EXPECT_EQ(settings.autoName("192.168.1.20"), "192.168.1.20");

  // "!!!" has no characters that could form a key, so it must not match any remembered id.
  EXPECT_TRUE(settings.deviceIds("!!!").empty());
  EXPECT_EQ(settings.displayNameForDeviceId("unknown", "Fallback"), "Fallback");
  // The name belongs to the Mac's key, so both ids remembered for it show "Anna".
  settings.setName("Anna", "annas-macbook-pro");
  EXPECT_EQ(settings.displayNameForDeviceId("ID-2", "x"), "Anna");
  EXPECT_EQ(settings.customNameForDeviceId("ID-1"), "Anna");

  Device device = Device::mock("Studio");
  settings.rememberIncludingDerivedId(device);
  // Both the device's own id and the one derived from its name lead to the same key afterwards.
  EXPECT_EQ(settings.macKeyForDeviceId(device.id.text()), "studio");
  EXPECT_EQ(settings.macKeyForDeviceId(Device::generateDeviceUUID("Studio").text()), "studio");
  EXPECT_EQ(settings.displayNameForDeviceId(device.id.text(), "x"), settings.autoName("Studio"));
}

// Holds the first write inside the store while a second name is set, then lets both finish. A
// write that carries the older name must not be the one that remains.
TEST(DeviceNameSettings, TheLastStoreWriteHoldsTheNewestNames) {
  MemoryStore store;
  DeviceNameSettings settings(store);
  std::mutex m;
  std::condition_variable cv;
  bool firstInside = false, release = false;
  std::atomic<int> calls{0};
  store.beforeWrite = [&](const std::string& key) {
    // The key is compared first, so only writes of the names count; the first of them is halted
    // and later ones pass.
    if (key != DeviceNameSettings::namesKey || calls++ != 0) return;
    std::unique_lock<std::mutex> l(m);
    firstInside = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  };
  std::thread first([&] { settings.setName("Alt", "Studio"); });
  {
    // The second writer may start only once the first is inside the store, otherwise the order of
    // the two would be left to chance.
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return firstInside; });
  }
  // The loop below waits until "Neu" is visible in memory. That needs allNames() to answer while
  // the first store write is still halted, and "Alt" to be in memory before that write began,
  // since at() throws on a missing key.
  std::thread second([&] { settings.setName("Neu", "Studio"); });
  while (settings.allNames().at("studio") != "Neu") std::this_thread::yield();
  {
    // Set under the mutex, so the waiting thread cannot miss the change between its check and its
    // sleep.
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  first.join();
  second.join();
  EXPECT_EQ(store.json(DeviceNameSettings::namesKey), (nlohmann::json{{"studio", "Neu"}}));
}
