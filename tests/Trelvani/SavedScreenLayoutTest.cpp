/*
 * Checks how a screen layout is saved to and loaded from a key-value byte store, first over a map
 * in memory and then over a JSON file on disk. Saving writes JSON under one key; loading parses it
 * and copies bytes it cannot read to backup keys, so that a later save does not destroy them. The
 * file store treats a broken file in a similar way by renaming it. Within a test the steps share
 * one store and build on what earlier steps left there, so their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Trelvani/Domain/ScreenLayout.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"
#include "TestSupport/TempDir.h"

using namespace Trelvani;
using Pos = ScreenPosition::RelativePosition;
using Bytes = SettingsStore::Bytes;

namespace {

// Records every write so that the tests can see what was written how often.
class MemoryStore final : public SettingsStore {
 public:
  std::optional<Bytes> data(std::string_view key) override {
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool setData(std::string_view key, std::span<const std::uint8_t> value) override {
    ++writes[std::string(key)];
    values[std::string(key)] = Bytes(value.begin(), value.end());
    return true;
  }
  bool remove(std::string_view key) override {
    values.erase(std::string(key));
    return true;
  }
  // Seeds a value without counting it in writes, so the counts show just what went through
  // setData().
  void put(const std::string& key, const std::string& text) { values[key] = Bytes(text.begin(), text.end()); }
  std::string text(const std::string& key) {
    auto v = data(key);
    return v ? std::string(v->begin(), v->end()) : std::string("<none>");
  }
  std::map<std::string, Bytes> values;
  std::map<std::string, int> writes;
};

// Three entries for three states of the optional fields: the host leaves them unset, CLIENT fills
// them with awkward values such as a negative seq and a date before 1970, and EMPTY has a list of
// former pins that is present but empty. The tests index the saved screens in this order.
ScreenLayout sample() {
  ScreenLayout layout("HOST-ID");
  ScreenPosition host;
  host.deviceId = "HOST-ID";
  host.size = {1440, 900};
  layout.upsert(host);
  ScreenPosition full;
  full.deviceId = "CLIENT";
  full.origin = {-1920.5, 12.25};
  full.size = {1920, 1080};
  full.relativePosition = Pos::leftOfHost;
  full.pin = "pin";
  full.placedBy = ScreenPosition::PlacedBy::auto_;
  full.seq = -3;
  // The odd microseconds must survive the trip through JSON, since the entries are compared
  // exactly afterwards.
  full.lastMatched = Date(std::chrono::microseconds(1765999481123457LL));
  full.supersededBy = "OTHER";
  full.formerPins = std::vector<ScreenPosition::FormerPin>{{"p0", Date(std::chrono::microseconds(-123456789))}};
  layout.upsert(full);
  ScreenPosition emptyPins = host;
  emptyPins.deviceId = "EMPTY";
  emptyPins.formerPins = std::vector<ScreenPosition::FormerPin>{};
  layout.upsert(emptyPins);
  return layout;
}

}  // namespace

TEST(SavedScreenLayout, RoundTripThroughTheStore) {
  MemoryStore store;
  const ScreenLayout layout = sample();
  layout.save(store);
  const nlohmann::json saved = nlohmann::json::parse(store.text(ScreenLayout::storageKey));
  // An unset optional leaves no key at all, whereas the empty list is written as []; reading has
  // to keep the two apart.
  EXPECT_FALSE(saved["screens"][0].contains("pin"));
  EXPECT_EQ(saved["screens"][2]["formerPins"], nlohmann::json::array());
  EXPECT_EQ(saved["screens"][1]["seq"], -3);

  auto first = ScreenLayout::load(store);
  auto second = ScreenLayout::load(store);
  ASSERT_TRUE(first && second);
  // Two loads of the same bytes are unequal as layouts although host id and screens match. Compare
  // those two fields when the content is what counts.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->hostDeviceId, layout.hostDeviceId);
  EXPECT_EQ(first->screens, layout.screens);
  EXPECT_EQ(second->screens, layout.screens);
  ASSERT_TRUE(first->screens[2].formerPins);
  EXPECT_TRUE(first->screens[2].formerPins->empty());

  ScreenLayout::removeSaved(store);
  EXPECT_FALSE(ScreenLayout::load(store));
  // Nothing stored is not a failure: there is no layout, but unreadable stays false as well.
  auto r = ScreenLayout::loadReportingFailure(store);
  EXPECT_FALSE(r.layout);
  EXPECT_FALSE(r.unreadable);
}

TEST(SavedScreenLayout, ReadingRules) {
  // The closing brace is left off so that a case can append further fields to the entry before
  // closing it.
  const std::string entryOk = R"({"deviceId":"A","origin":[1,2],"size":[3,4],"relativePosition":"leftOfHost")";
  // Unknown keys are ignored and null counts as absent for the optional fields, but both top-level
  // keys are required. One bad entry makes the whole layout unreadable: an unknown enum name, a
  // fractional seq, a date out of range, a point with one coordinate, or 1e999, which overflows a
  // double.
  struct Case {
    std::string json;
    bool readable;
  } cases[] = {
      {R"({"hostDeviceId":"H","screens":[]})", true},
      {R"({"screens":[],"hostDeviceId":"H","extra":1})", true},
      {R"({"screens":[]})", false},
      {R"({"hostDeviceId":"H"})", false},
      {R"({"hostDeviceId":"H","screens":[)" + entryOk + "}]}", true},
      {R"({"hostDeviceId":"H","screens":[)" + entryOk + R"(,"pin":null,"seq":null}]})", true},
      {R"({"hostDeviceId":"H","screens":[{"deviceId":"A","origin":[1,2],"size":[3,4],"relativePosition":"left"}]})", false},
      {R"({"hostDeviceId":"H","screens":[)" + entryOk + R"(,"placedBy":"robot"}]})", false},
      {R"({"hostDeviceId":"H","screens":[)" + entryOk + R"(,"seq":1.5}]})", false},
      {R"({"hostDeviceId":"H","screens":[)" + entryOk + R"(,"lastMatched":1e300}]})", false},
      {R"({"hostDeviceId":"H","screens":[)" + entryOk + R"(,"formerPins":[{"pin":"x"}]}]})", false},
      {R"({"hostDeviceId":"H","screens":[{"deviceId":"A","origin":[1],"size":[3,4],"relativePosition":"host"}]})", false},
      {R"({"hostDeviceId":"H","screens":[{"deviceId":"A","origin":[1,1e999],"size":[3,4],"relativePosition":"host"}]})", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    // A fresh store per case keeps the backup made by one case out of the next.
    MemoryStore store;
    store.put(ScreenLayout::storageKey, c.json);
    auto r = ScreenLayout::loadReportingFailure(store);
    EXPECT_EQ(static_cast<bool>(r.layout), c.readable) << c.json;
    // With bytes stored, exactly one of the two results is set: a layout or the unreadable flag.
    EXPECT_EQ(r.unreadable, !c.readable) << c.json;
  }
  MemoryStore store;
  store.put(ScreenLayout::storageKey, R"({"hostDeviceId":"H","screens":[)" + entryOk + R"(,"pin":null}]})");
  auto layout = ScreenLayout::load(store);
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->screens[0].pin);
  // A pin read from null is dropped on writing and does not come back as null.
  EXPECT_FALSE(layout->screens[0].toJSON().contains("pin"));
}

TEST(SavedScreenLayout, UnreadableFormsAreKeptAside) {
  MemoryStore store;
  store.put(ScreenLayout::storageKey, "garbage-1");
  EXPECT_TRUE(ScreenLayout::loadReportingFailure(store).unreadable);
  EXPECT_TRUE(ScreenLayout::loadReportingFailure(store).unreadable);
  // The second load finds the same bytes already backed up and writes no further copy. Without
  // that check repeated loads would fill the store with duplicates.
  EXPECT_EQ(store.writes[ScreenLayout::unreadableBackupKey], 1);
  EXPECT_EQ(store.text(ScreenLayout::unreadableBackupKey), "garbage-1");
  EXPECT_EQ(store.text(ScreenLayout::storageKey), "garbage-1");   // loading leaves it in place

  // Other unreadable bytes take the backup key; the older copy moves to a numbered key.
  store.put(ScreenLayout::storageKey, "garbage-2");
  EXPECT_TRUE(ScreenLayout::loadReportingFailure(store).unreadable);
  EXPECT_EQ(store.text(ScreenLayout::unreadableBackupKey), "garbage-2");
  EXPECT_EQ(store.text(std::string(ScreenLayout::unreadableBackupKey) + ".1"), "garbage-1");

  // A save over unreadable bytes that were never loaded keeps them first.
  store.put(ScreenLayout::storageKey, "garbage-3");
  sample().save(store);
  EXPECT_EQ(store.text(ScreenLayout::unreadableBackupKey), "garbage-3");
  // The numbers rise in the order of moving: .1 holds garbage-1, .2 holds garbage-2, and the key
  // without a number has the newest copy.
  EXPECT_EQ(store.text(std::string(ScreenLayout::unreadableBackupKey) + ".2"), "garbage-2");
  EXPECT_TRUE(ScreenLayout::load(store));
  // Saving over a readable form moves nothing aside.
  const int backups = store.writes[ScreenLayout::unreadableBackupKey];
  ScreenLayout("OTHER").save(store);
  EXPECT_EQ(store.writes[ScreenLayout::unreadableBackupKey], backups);
  EXPECT_EQ(ScreenLayout::load(store)->hostDeviceId, "OTHER");

  // A layout that cannot be encoded writes nothing.
  ScreenLayout bad("\xFF\xFE");
  // These two bytes are not valid UTF-8, which the JSON library refuses to serialize. The save has
  // to absorb that and leave the stored layout alone.
  bad.save(store);
  EXPECT_EQ(ScreenLayout::load(store)->hostDeviceId, "OTHER");
}

TEST(FileSettingsStore, StoresBytesAndMovesAnUnreadableFileAside) {
  TestSupport::TempDir dir;
  // The test does not create the Trelvani directory itself; the first write has to succeed all the
  // same.
  const auto path = std::filesystem::path(dir.path()) / "Trelvani" / FileSettingsStore::fileName;
  FileSettingsStore store(path);
  EXPECT_FALSE(store.data("k"));
  EXPECT_TRUE(store.remove("k"));
  for (const Bytes& value : {Bytes{}, Bytes{0}, Bytes{1, 2}, Bytes{0xFF, 0, 0x10, 0x80}}) {
    ASSERT_TRUE(store.setData("k", value));
    // Reading through a second store object proves that the value reached the disk. The lengths 0,
    // 1, 2 and 4 include the empty value and ones that are no multiple of three.
    EXPECT_EQ(FileSettingsStore(path).data("k"), value);
  }
  ASSERT_TRUE(store.setData("other", Bytes{9}));
  EXPECT_TRUE(store.remove("k"));
  EXPECT_FALSE(store.data("k"));
  EXPECT_EQ(store.data("other"), Bytes{9});
  // Keys become JSON strings, so one that is not valid UTF-8 is refused with false, not with an
  // exception.
  EXPECT_FALSE(store.setData("\xFF", Bytes{1}));

  // A value that is not bytes reads as none and survives other writes.
  {
    // The file changes behind the back of a store that is already in use, so the checks below need
    // it to read the disk again and not answer from memory.
    std::ofstream(path, std::ios::trunc) << R"({"n": 5, "other": "CQ=="})";
  }
  EXPECT_FALSE(store.data("n"));
  ASSERT_TRUE(store.setData("x", Bytes{7}));
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(path))["n"], 5);

  // An unreadable file is moved aside, never overwritten, and the store starts empty.
  for (int round = 1; round <= 2; ++round) {
    {
      std::ofstream(path, std::ios::trunc) << "{broken " << round;
    }
    // This read is what triggers the move; the aside file is looked for afterwards.
    EXPECT_FALSE(store.data("x"));
    auto aside = path;
    // The second broken file gets a number because the first copy still holds the plain name and
    // must keep its content.
    aside += round == 1 ? ".unreadable" : ".unreadable-2";
    ASSERT_TRUE(std::filesystem::exists(aside)) << round;
    std::ifstream in(aside);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{broken " + std::to_string(round));
  }
  ASSERT_TRUE(store.setData("x", Bytes{8}));
  EXPECT_EQ(store.data("x"), Bytes{8});
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);

  // The layout through the file store.
  sample().save(store);
  auto loaded = ScreenLayout::load(store);
  ASSERT_TRUE(loaded);
  // Screens compare by value, so a newly built sample works as the expected side.
  EXPECT_EQ(loaded->screens, sample().screens);
}

TEST(FileSettingsStore, DefaultPathUnderLocalAppData) {
  namespace fs = std::filesystem;
  EXPECT_EQ(FileSettingsStore::defaultPath({{"LOCALAPPDATA", "/tmp/lad"}}, "/home/u"),
            fs::path("/tmp/lad") / "Trelvani" / "nutzerwerte.json");
  // An empty variable counts as unset and leads to the path below the home directory.
  EXPECT_EQ(FileSettingsStore::defaultPath({{"LOCALAPPDATA", ""}}, "/home/u"),
            fs::path("/home/u") / "AppData" / "Local" / "Trelvani" / "nutzerwerte.json");
}
