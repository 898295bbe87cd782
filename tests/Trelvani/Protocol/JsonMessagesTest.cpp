/*
 * Checks how protocol records become event packets and come back, using values built by small
 * local helpers. A record goes through toEventPacket into a packet with a type byte, a timestamp
 * and a payload, and a typed reader turns that packet back into a record. Hand-written payloads
 * then go to the readers directly, so malformed input can be tried without a writer. The remaining
 * tests cover the binary switch cue and the limits on machines and displays, where the make
 * functions trim or drop, while plain aggregate construction and reading keep what they are given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/MouseYieldMessage.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

namespace {
const UUID kA = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
const UUID kB = *UUID::parse("DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");

// Wraps raw text as a payload, so a reader can meet input that no writer would produce. The header
// timestamp defaults to 0.
EventPacket json(std::uint8_t type, const std::string& text, std::uint64_t ts = 0) {
  return EventPacket{type, ts, WireTest::text(text)};
}

FleetDisplay display(std::uint32_t id, bool primary, std::int32_t w = 1920, std::string name = "D") {
  return FleetDisplay{id, 0, 0, w, 1080, primary, std::move(name)};
}

// Ids run from 1 to n and only the first display is primary, so a list of one to four passes
// rejectReason. Five displays break nothing but the count, and an empty list has no primary.
std::vector<FleetDisplay> displays(std::size_t n) {
  std::vector<FleetDisplay> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(display(std::uint32_t(i + 1), i == 0));
  return out;
}

// Sets the optional fields too, so a round trip compares them as well. The timestamp 42 is checked
// again further down.
CueSettingsMessage settings() {
  CueSettingsMessage m{"irisRings", "flash", 0.5, 1.25, 42};
  m.doubleClickIntervalSeconds = 0.4;
  m.clipboardEnabled = true;
  m.cueColorHex = "#FF0000";
  return m;
}
}  // namespace

TEST(JsonMessages, EveryKindRoundTrips) {
  KeyboardInfoMessage kb{kA, "de", "Deutsch", true, 7};
  kb.platform = std::string(KeyboardInfoMessage::platformWindows);
  kb.supportsClipboard = true;
  const FleetSnapshotMessage snapshot{
      {FleetMachine::make(kA, "host", "Host", 0, 0, 1920, 1080, true, true),
       FleetMachine::make(kB, "pc", "PC", 1920, 0.5, 2560, 1440, false, false)},
      kB,
      9};
  const FleetDisplaysMessage fleetDisplays{{{kA, displays(2)}, {kB, displays(3)}}, 8, 9};
  // Holds the write result rather than a bare packet, so a failed write is reported under the
  // row's name. The readsBack closures may capture the locals above by reference because the table
  // ends in the same scope.
  struct Case {
    const char* name;
    PacketResult<EventPacket> packet;
    std::uint8_t type;
    std::function<bool(const EventPacket&)> readsBack;
  };
  const Case cases[] = {
      {"cue settings", toEventPacket(settings()), 0xFB,
       [&](const EventPacket& p) { return toCueSettingsMessage(p) == settings(); }},
      {"keyboard", toEventPacket(kb), 0xFC, [&](const EventPacket& p) { return toKeyboardInfoMessage(p) == kb; }},
      {"yield", toEventPacket(MouseYieldMessage{-5, "local-pointer", 3}), 0x60,
       [](const EventPacket& p) { return toMouseYieldMessage(p) == MouseYieldMessage{-5, "local-pointer", 3}; }},
      {"snapshot", toEventPacket(snapshot), 0x40,
       [&](const EventPacket& p) { return toFleetSnapshotMessage(p) == snapshot; }},
      {"selection", toEventPacket(MachineSelectionMessage{kA, kB, 5, 2}), 0x41,
       [&](const EventPacket& p) { return toMachineSelectionMessage(p) == MachineSelectionMessage{kA, kB, 5, 2}; }},
      {"picker cue", toEventPacket(PickerCueMessage{"Büro", true, 5}), 0x42,
       [](const EventPacket& p) { return toPickerCueMessage(p) == PickerCueMessage{"Büro", true, 5}; }},
      {"picker state", toEventPacket(PickerStateMessage{kA, false, 5}), 0x43,
       [&](const EventPacket& p) { return toPickerStateMessage(p) == PickerStateMessage{kA, false, 5}; }},
      {"display list", toEventPacket(DisplayListMessage{kA, displays(2), 5}), 0x44,
       [&](const EventPacket& p) { return toDisplayListMessage(p) == DisplayListMessage{kA, displays(2), 5}; }},
      {"fleet displays", toEventPacket(fleetDisplays), 0x45,
       [&](const EventPacket& p) { return toFleetDisplaysMessage(p) == fleetDisplays; }},
  };
  for (const auto& c : cases) {
    // ASSERT leaves the test here, so value() is not reached on a failed result.
    ASSERT_TRUE(c.packet.ok()) << c.name;
    EXPECT_EQ(c.packet.value().eventType, c.type) << c.name;
    EXPECT_TRUE(c.readsBack(c.packet.value())) << c.name;
  }
  // The header carries the record's timestamp; the reader takes the JSON's.
  auto p = toEventPacket(settings()).value();
  EXPECT_EQ(p.timestamp, 42u);
  // Makes header and JSON disagree (1 against 42), so the 42 read next can only come from the
  // payload.
  p.timestamp = 1;
  EXPECT_EQ(toCueSettingsMessage(p).timestamp, 42u);
  EXPECT_EQ(toEventPacket(MouseYieldMessage{2500, "local-pointer", 77}).value().timestamp, 77u);
}

TEST(JsonMessages, WritersLeaveOutAbsentFieldsAndRefuseWhatCannotTravel) {
  const auto kb = toJson(KeyboardInfoMessage{kA, "us", "US", false, 1});
  // An unset optional leaves its key out altogether instead of writing null.
  EXPECT_FALSE(kb.contains("platform"));
  EXPECT_EQ(kb["deviceId"], "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_FALSE(toJson(MachineSelectionMessage{kA, kB, 1, std::nullopt}).contains("displayId"));

  auto nan = settings();
  // JSON has no number for NaN. The write still succeeds and keeps the type 0xFB, but its payload
  // is empty, and the reader then refuses it as invalidPayload. A caller can't detect this case
  // through ok() alone.
  nan.dimStrength = std::numeric_limits<double>::quiet_NaN();
  const auto empty = toEventPacket(nan);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().eventType, 0xFB);
  EXPECT_TRUE(empty.value().payload.empty());
  EXPECT_EQ(packetError([&] { toCueSettingsMessage(empty.value()); }), PacketError::invalidPayload);

  // A form beyond the framer's cap is reported, not sent to be dropped.
  KeyboardInfoMessage big{kA, "us", std::string(5000, 'n'), true, 1};
  const auto refused = toEventPacket(big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, PacketError::invalidPayloadSize);
}

TEST(JsonMessages, ReadersRefuseAndTolerate) {
  // Has no braces, so rows can append further keys before closing the object. The "malformed" row
  // simply leaves the closing brace off.
  const std::string required =
      R"("cursorArrivalStyle":"irisRings","dimMode":"flash","dimStrength":0.5,"cueDurationSeconds":1,"timestamp":3)";
  // An empty error means that the read must succeed.
  struct Case {
    const char* name;
    EventPacket packet;
    std::function<void(const EventPacket&)> read;
    std::optional<PacketError::Code> error;
  };
  const auto cue = [](const EventPacket& p) { (void)toCueSettingsMessage(p); };
  const auto kb = [](const EventPacket& p) { (void)toKeyboardInfoMessage(p); };
  const auto yield = [](const EventPacket& p) { (void)toMouseYieldMessage(p); };
  const auto fleet = [](const EventPacket& p) { (void)toFleetSnapshotMessage(p); };
  // The type is checked before the payload: cue settings sent to the keyboard reader lack the
  // keyboard fields too, yet the answer is unknownEventType. The 0x61 row carries a valid yield
  // body, so only its type can be at fault. 18446744073709551616 is 2^64, one more than an
  // unsigned 64-bit timestamp can hold.
  const Case cases[] = {
      {"only required", json(0xFB, "{" + required + "}"), cue, std::nullopt},
      {"extra key", json(0xFB, "{" + required + R"(,"future":[1,2]})"), cue, std::nullopt},
      {"missing dimMode",
       json(0xFB, R"({"cursorArrivalStyle":"a","dimStrength":0.5,"cueDurationSeconds":1,"timestamp":3})"), cue,
       PacketError::invalidPayload},
      {"bool as string", json(0xFB, "{" + required + R"(,"clipboardEnabled":"yes"})"), cue,
       PacketError::invalidPayload},
      {"negative timestamp", json(0xFB, R"({"cursorArrivalStyle":"a","dimMode":"b","dimStrength":0.5,"cueDurationSeconds":1,"timestamp":-3})"),
       cue, PacketError::invalidPayload},
      {"timestamp beyond u64", json(0xFB, R"({"cursorArrivalStyle":"a","dimMode":"b","dimStrength":0.5,"cueDurationSeconds":1,"timestamp":18446744073709551616})"),
       cue, PacketError::invalidPayload},
      {"malformed", json(0xFB, "{" + required), cue, PacketError::invalidPayload},
      {"array", json(0xFB, "[]"), cue, PacketError::invalidPayload},
      {"empty", json(0xFB, ""), cue, PacketError::invalidPayload},
      {"cue settings as keyboard", json(0xFB, "{" + required + "}"), kb, PacketError::unknownEventType},
      {"deviceId not a UUID",
       json(0xFC, R"({"deviceId":"abc","layoutSourceID":"a","layoutName":"b","supportsCharacterKeys":true,"timestamp":1})"),
       kb, PacketError::invalidPayload},
      {"holdMs missing", json(0x60, R"({"trigger":"cleared","timestamp":1})"), yield, PacketError::invalidPayload},
      {"holdMs string", json(0x60, R"({"holdMs":"1","trigger":"cleared","timestamp":1})"), yield,
       PacketError::invalidPayload},
      {"0x61 as yield", json(0x61, R"({"holdMs":1,"trigger":"cleared","timestamp":1})"), yield,
       PacketError::unknownEventType},
      {"empty snapshot payload", json(0x40, ""), fleet, PacketError::invalidPayload},
  };
  for (const auto& c : cases) EXPECT_EQ(packetError([&] { c.read(c.packet); }), c.error) << c.name;

  // Null in an optional field reads as if the key were absent, whereas the string "yes" in the
  // same field is refused above.
  const auto onlyRequired = toCueSettingsMessage(json(0xFB, "{" + required + R"(,"clipboardEnabled":null})"));
  EXPECT_FALSE(onlyRequired.clipboardEnabled);
  EXPECT_FALSE(onlyRequired.doubleClickIntervalSeconds);
}

TEST(SwitchCue, LayoutAndNames) {
  // The first byte is the name's length in UTF-8 bytes, not characters: "Büro" has four characters
  // but gives 5. A zero byte follows, then the name. The timestamp is not in the payload.
  EXPECT_EQ(toEventPacket(SwitchCueMessage{"B\xC3\xBCro", 1}).payload, bytes({5, 0, 0x42, 0xC3, 0xBC, 0x72, 0x6F}));
  // The length has a single byte, so 300 characters are cut to 255, and with the two leading bytes
  // the payload comes to 257.
  auto p = toEventPacket(SwitchCueMessage{std::string(300, 'n'), 1});
  EXPECT_EQ(p.payload.size(), 257u);
  EXPECT_EQ(toSwitchCueMessage(p).activeName, std::string(255, 'n'));
  // 254 bytes plus the two-byte ü make 256. Cutting at 255 would split the ü, so the whole
  // character goes and 254 bytes remain.
  EXPECT_EQ(toSwitchCueMessage(toEventPacket(SwitchCueMessage{std::string(254, 'n') + "\xC3\xBC", 1})).activeName,
            std::string(254, 'n'));
  // The name ends in the first half of a two-byte character. Bad UTF-8 is not an error here: the
  // reader puts a fixed phrase in its place. A name of length zero stays empty and does not get
  // that phrase.
  EXPECT_EQ(toSwitchCueMessage({0xFA, 1, bytes({2, 0, 'a', 0xC3})}).activeName, "dem anderen Computer");
  EXPECT_EQ(toSwitchCueMessage({0xFA, 1, bytes({0, 0})}).activeName, "");
  // One byte is too short for the two leading bytes. In the next check the length claims 3 bytes
  // while only one follows.
  EXPECT_EQ(packetError([] { toSwitchCueMessage({0xFA, 1, bytes({0})}); }), PacketError::invalidPayload);
  EXPECT_EQ(packetError([] { toSwitchCueMessage({0xFA, 1, bytes({3, 0, 'a'})}); }), PacketError::invalidPayload);
  EXPECT_EQ(fromJson<SwitchCueMessage>(toJson(SwitchCueMessage{"x", 4})), (SwitchCueMessage{"x", 4}));
}

TEST(Fleet, BuildingLimitsAndReadingTakesAll) {
  std::vector<FleetMachine> many;
  for (int i = 0; i < 13; ++i) many.push_back(FleetMachine::make(UUID::random(), "h", "d", 0, 0, 1, 1, false, true));
  // The limit of 12 belongs to make. Filling the struct directly keeps 13, and the reader accepts
  // them, so code handling a received snapshot must not count on 12.
  EXPECT_EQ(FleetSnapshotMessage::make(many, kA, 1).machines.size(), 12u);
  const FleetSnapshotMessage thirteen{many, kA, 1};
  EXPECT_EQ(toFleetSnapshotMessage(toEventPacket(thirteen).value()).machines.size(), 13u);

  const auto m = FleetMachine::make(kA, std::string(60, 'h'), "d", 0.1, 0, 1, 1, false, true);
  EXPECT_EQ(m.hostname.size(), 48u);
  // The double 0.1 is stored as a float, so it has to be compared with 0.1f.
  EXPECT_EQ(m.originX, 0.1f);

  FleetSnapshotMessage s{{FleetMachine{kA, "first"}, FleetMachine{kA, "second"}}, kA, 1};
  // With duplicate ids the first match wins. An id that is not in the list gives an empty result.
  EXPECT_EQ(s.recipient()->hostname, "first");
  s.recipientDeviceId = kB;
  EXPECT_FALSE(s.recipient());

  // A non-finite coordinate cannot be encoded: the payload is empty.
  const auto inf = FleetMachine::make(kA, "h", "d", 1e300, 0, 1, 1, false, true);
  // 1e300 is far beyond the largest float, about 3.4e38.
  EXPECT_TRUE(toEventPacket(FleetSnapshotMessage{{inf}, kA, 1}).value().payload.empty());
}

TEST(Fleet, DisplayClampAndRules) {
  // Coordinates are clamped to 32768, so 40000.4 becomes that. Halves round away from zero: -2.5
  // gives -3 and 1920.5 gives 1921. A negative height loses its sign, and the name is cut to 32
  // characters.
  const auto d = FleetDisplay::make(1, {40000.4, -2.5, 1920.5, -1080}, true, std::string(40, 'n'));
  EXPECT_EQ(d.x, 32768);
  EXPECT_EQ(d.y, -3);
  EXPECT_EQ(d.w, 1921);
  EXPECT_EQ(d.h, 1080);
  EXPECT_EQ(d.name, std::string(32, 'n'));
  EXPECT_EQ(FleetDisplay::make(1, {std::nan(""), 0, 1, 1}, true, "").x, 0);

  // Breaks two rules at once. The expected answer "bad-size" fixes the order: size is judged
  // before position.
  auto outOfRangeAndZero = display(1, true, 0);
  outOfRangeAndZero.x = 40000;
  struct Case {
    std::vector<FleetDisplay> list;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {{}, "empty"},
      {{display(1, false)}, "primary"},
      {{display(1, true), display(2, true)}, "primary"},
      {displays(5), "too-many"},
      {{display(1, true), display(1, false)}, "duplicate"},
      {{outOfRangeAndZero}, "bad-size"},
      {{display(1, true, 32769)}, "out-of-range"},
      {{display(1, true, 10, std::string(33, 'n'))}, "long-name"},
      {displays(4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FleetDisplay::rejectReason(c.list), c.reason) << c.list.size();
}

TEST(Fleet, MakeValidatedAndHostMissing) {
  std::vector<FleetMachineDisplays> entries;
  // The first six lists hold 22 displays. The next 4 would make 26, past the limit of 24, so make
  // drops that machine but still takes the last 2, reaching exactly 24. The single-display machine
  // inserted below is left out without being counted as dropped.
  for (std::size_t n : {4, 4, 4, 4, 4, 2, 4, 2}) entries.push_back({UUID::random(), displays(n)});
  entries.insert(entries.begin() + 2, FleetMachineDisplays{UUID::random(), displays(1)});
  const auto made = FleetDisplaysMessage::make(entries, 1, 2);
  EXPECT_EQ(made.dropped, 1u);
  ASSERT_EQ(made.message.machines.size(), 7u);
  EXPECT_EQ(made.message.machines.back().machineId, entries.back().machineId);
  EXPECT_LE(made.message.encodedSize(), EventPacket::maxPayloadSize);

  // Unvetted: the walk stops at the entry that would pass 24.
  std::vector<FleetMachineDisplays> raw(entries.begin(), entries.end());
  raw.erase(raw.begin() + 2);
  const auto valid = FleetDisplaysMessage{raw, 1, 2}.validated();
  // Unlike make, validated does not skip ahead: after 22 displays the entry of 4 ends the walk, so
  // raw[7] is lost too, although its 2 would have fitted.
  EXPECT_EQ(valid.size(), 6u);
  EXPECT_FALSE(valid.count(raw[6].machineId));
  EXPECT_FALSE(valid.count(raw[7].machineId));

  // Long names: whole machines are dropped from the end until it fits.
  std::vector<FleetMachineDisplays> wide;
  // Six machines with four displays give 24, the limit itself, so the count alone forces no drop.
  for (int i = 0; i < 6; ++i) {
    auto list = displays(4);
    for (auto& d : list)
      for (int k = 0; k < 32; ++k) d.name += "\xF0\x9F\x98\x80";  // 32 characters, 128 bytes
    wide.push_back({UUID::random(), list});
  }
  const auto fitted = FleetDisplaysMessage::make(wide, 1, 2);
  EXPECT_LE(fitted.message.encodedSize(), EventPacket::maxPayloadSize);
  EXPECT_GE(fitted.dropped, 1u);
  // Kept and dropped machines must add up, so none disappears unreported.
  EXPECT_EQ(fitted.message.machines.size() + fitted.dropped, 6u);
  EXPECT_TRUE(toEventPacket(fitted.message).ok());

  // A host with one display is expected to be absent, since make leaves such machines out. With
  // two displays absence counts as missing, and so does a listed set that differs from the host's
  // own.
  EXPECT_FALSE(FleetDisplaysMessage::hostIsMissing(displays(1), std::nullopt));
  EXPECT_TRUE(FleetDisplaysMessage::hostIsMissing(displays(1), displays(2)));
  EXPECT_FALSE(FleetDisplaysMessage::hostIsMissing(displays(2), displays(2)));
  EXPECT_TRUE(FleetDisplaysMessage::hostIsMissing(displays(2), std::nullopt));
  EXPECT_TRUE(FleetDisplaysMessage::hostIsMissing(displays(2), displays(3)));
}
