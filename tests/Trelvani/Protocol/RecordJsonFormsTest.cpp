// The JSON forms of the protocol's records, one table per module: the exact
// text each record is written as, its reading back, and refusals.
#include <stdexcept>

#include "Trelvani/JsonFormCases.h"
#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Host/Fleet/FleetUpdateProgress.h"
#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Host/Protocol/FileDropMessages.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Host/Protocol/FleetUpdateMessages.h"
#include "Trelvani/Host/Protocol/FleetWakeMessage.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/MouseYieldMessage.h"
#include "Trelvani/Protocol/RoleHandoverMessages.h"
#include "Trelvani/Host/Protocol/RuckelReportMessage.h"

using namespace Trelvani;
using JsonFormTest::Case;
using JsonFormTest::form;
using JsonFormTest::Refusal;

namespace {
// The tables below spell both ids out in their expected texts, so changing a digit here makes
// those rows fail.
const UUID kA = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
const UUID kB = *UUID::parse("DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");
// Expected when the JSON is of the wrong kind, such as "wall" where the placement needs a number,
// or an array where an object belongs.
constexpr auto mismatch = DecodingError::typeMismatch;
// Expected when a required key is not there at all, as in a peer with a name but no pinHex.
constexpr auto missing = DecodingError::keyNotFound;
// Expected when a key is there but holds null in a required field. It is kept apart from an absent
// key: a null requesterName gives this code, not keyNotFound.
constexpr auto null = DecodingError::valueNotFound;
// Expected when the kind is right but the value can't be held: 1.5 for an integer, 70000 for a
// 16-bit interval, -1 for an unsigned number, or "nope" for a UUID.
constexpr auto corrupt = DecodingError::dataCorrupted;

// The conversion returns an optional that is dereferenced unchecked, so pass only seconds that a
// date can hold. The values used below, such as 100.5 and 20.125, are exact binary fractions and
// therefore come back as the same digits.
Date at(double referenceSeconds) { return *JSONDate::fromReferenceSeconds(referenceSeconds); }
}  // namespace

// Keys are expected in alphabetical order, whatever the order of the struct's members. Floats are
// widened to double before writing, so 0.1f appears as 0.10000000149011612 and 0.3f as
// 0.30000001192092896, and a whole float keeps its ".0", as in 1080.0. An absent optional leaves
// out its key.
TEST(RecordJsonForms, Focus) {
  // A valid deviceId without braces. Refusals built on it can then fail only through the keys that
  // follow or the ones they leave out.
  const std::string ids = R"("deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF")";
  // Enums travel as numbers, and the refusals probe the first value past the end: wall is 2 and
  // placement 3 is refused, alreadyActive is 4 and reason 5 is refused. A mistyped enum gives
  // mismatch, while an unknown number gives corrupt. The number 1 does not pass as a boolean for
  // hasFocus. The height 1e300 is a valid JSON number but does not fit a float. A tokenId may be
  // absent from a heartbeat, but a null one in a release ack is refused, because the field is
  // required there.
  JsonFormTest::check({
      form("grant", GrantFocusMessage{kA, kB, Edge::top, 0.1f, FocusPlacement::wall, 12.5f, 7, 99}, R"({"edge":2,"mouseY":0.10000000149011612,"overshootPx":12.5,"placement":2,"targetDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDisplayId":7,"timestamp":99,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({"edge":4,"mouseY":1,"overshootPx":0,"placement":0,"targetDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDisplayId":0,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", corrupt},
            {R"({"edge":1,"mouseY":1,"overshootPx":0,"placement":3,"targetDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDisplayId":0,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", corrupt},
            {R"({"edge":1,"mouseY":1,"overshootPx":0,"placement":"wall","targetDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDisplayId":0,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", mismatch},
            {R"({"edge":1,"mouseY":1,"overshootPx":0,"placement":0,"targetDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDisplayId":-1,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", corrupt}}),
      form("acquired", FocusAcquiredMessage{kA, kB, 5}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":5,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{"[]", mismatch}, {R"({)" + ids + R"(,"timestamp":5})", missing}}),
      form("release", ReleaseFocusMessage{kA, kB, Edge::right, 300.25f, FocusPlacement::center, 0.3f, 6}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","edge":1,"mouseY":300.25,"overshootPx":0.30000001192092896,"placement":1,"timestamp":6,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({)" + ids + R"(,"edge":1,"mouseY":"x","overshootPx":0,"placement":0,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", mismatch}}),
      form("release ack", ReleaseAckMessage{kA, kB, kA, 7}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":7,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","transferredTo":"00112233-4455-6677-8899-AABBCCDDEEFF"})",
           {{R"({)" + ids + R"(,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF","transferredTo":"nope"})", corrupt}}),
      form("release ack alone", ReleaseAckMessage{kA, kB, std::nullopt, 7}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":7,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({)" + ids + R"(,"timestamp":1,"tokenId":null})", null}}),
      form("deny release", DenyReleaseMessage{kA, kB, DenyReason::alreadyActive, 8}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","reason":4,"timestamp":8,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({)" + ids + R"(,"reason":5,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", corrupt},
            {R"({)" + ids + R"(,"reason":"x","timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", mismatch}}),
      form("deny focus", DenyFocusMessage{kA, kB, DenyReason::noNeighbor, 9}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","reason":1,"timestamp":9,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({)" + ids + R"(,"timestamp":1,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", missing}}),
      form("heartbeat", HeartbeatMessage{kA, true, kB, 10, std::uint16_t{250}}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","hasFocus":true,"intervalMs":250,"timestamp":10,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({)" + ids + R"(,"hasFocus":true,"intervalMs":70000,"timestamp":1})", corrupt}}),
      form("heartbeat alone", HeartbeatMessage{kA, false, std::nullopt, 10, std::nullopt}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","hasFocus":false,"timestamp":10})",
           {{R"({)" + ids + R"(,"hasFocus":1,"timestamp":1})", mismatch}}),
      form("heartbeat ack", HeartbeatAckMessage{kA, kB, 11}, R"({"ackFor":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":11})", {{R"({)" + ids + R"(,"ackFor":7,"timestamp":1})", mismatch}}),
      form("revoked", FocusRevokedMessage{kA, kB, "weg \u00E4", 12}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","reason":"weg ä","timestamp":12,"tokenId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})",
           {{R"({)" + ids + R"(,"reason":"x","timestamp":1.5,"tokenId":"00112233-4455-6677-8899-AABBCCDDEEFF"})", corrupt}}),
      form("screen info", ScreenInfoMessage{kA, 1920.5f, 1080, 13}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","screenHeight":1080.0,"screenWidth":1920.5,"timestamp":13})",
           {{R"({)" + ids + R"(,"screenHeight":1e300,"screenWidth":1,"timestamp":1})", corrupt}}),
  });
}

TEST(RecordJsonForms, Fleet) {
  // The origin is given as the double 0.1 but stored as a float, which is why the text shows
  // 0.10000000149011612. The ö is expected as plain UTF-8 and not as an escape sequence.
  const auto machine = FleetMachine::make(kA, "host", "H\u00F6st", 0.1, -20, 1920, 1080.5, true, false);
  // These members are integers, so their text has no ".0", unlike the coordinates of a machine.
  const FleetDisplay display{3, -1920, 0, 1920, 1080, true, "Dell"};
  // The JSON layer checks kinds and ranges, not the rules for a sensible fleet: a snapshot naming
  // the same machine twice, a list with two identical displays and a machine with no displays all
  // round-trip. Those rules are applied elsewhere, by rejectReason, make and validated. An x of
  // 3000000000 is refused because it exceeds the 32-bit maximum of 2147483647. A bare null as the
  // whole document counts as a mismatch, while null under the required key "displays" gives
  // valueNotFound.
  JsonFormTest::check({
      form("machine", machine, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","displayName":"Höst","height":1080.5,"hostname":"host","isHost":true,"isOnline":false,"originX":0.10000000149011612,"originY":-20.0,"width":1920.0})",
           {{R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","displayName":"x","height":1,"hostname":"x","isHost":true,"isOnline":false,"originX":0,"originY":0})", missing}}),
      form("snapshot", FleetSnapshotMessage{{machine, machine}, kB, 14}, R"({"machines":[{"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","displayName":"Höst","height":1080.5,"hostname":"host","isHost":true,"isOnline":false,"originX":0.10000000149011612,"originY":-20.0,"width":1920.0},{"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","displayName":"Höst","height":1080.5,"hostname":"host","isHost":true,"isOnline":false,"originX":0.10000000149011612,"originY":-20.0,"width":1920.0}],"recipientDeviceId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","timestamp":14})",
           {{R"({"machines":{},"recipientDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":1})", mismatch},
            {R"({"machines":[1],"recipientDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":1})", mismatch}}),
      form("selection", MachineSelectionMessage{kA, kB, 15, 2u}, R"({"displayId":2,"requestingDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDeviceId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","timestamp":15})",
           {{R"({"displayId":-2,"requestingDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","timestamp":1})", corrupt}}),
      form("selection alone", MachineSelectionMessage{kA, kB, 15, std::nullopt}, R"({"requestingDeviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetDeviceId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","timestamp":15})", {{"null", mismatch}}),
      form("picker cue", PickerCueMessage{"Desk", true, 16}, R"({"activeName":"Desk","isOpen":true,"timestamp":16})", {{R"({"activeName":"x","timestamp":1})", missing}}),
      form("picker state", PickerStateMessage{kA, false, 17}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","isOpen":false,"timestamp":17})",
           {{R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","isOpen":"no","timestamp":1})", mismatch}}),
      form("display", display, R"({"h":1080,"i":3,"n":"Dell","p":true,"w":1920,"x":-1920,"y":0})", {{R"({"h":1,"i":1,"n":"x","p":true,"w":1,"x":3000000000,"y":0})", corrupt}}),
      form("display list", DisplayListMessage{kA, {display, display}, 18}, R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","displays":[{"h":1080,"i":3,"n":"Dell","p":true,"w":1920,"x":-1920,"y":0},{"h":1080,"i":3,"n":"Dell","p":true,"w":1920,"x":-1920,"y":0}],"timestamp":18})",
           {{R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","displays":null,"timestamp":1})", null}}),
      form("machine displays", FleetMachineDisplays{kB, {display}}, R"({"d":[{"h":1080,"i":3,"n":"Dell","p":true,"w":1920,"x":-1920,"y":0}],"m":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})", {{R"({"d":[],"m":"x"})", corrupt}}),
      form("fleet displays", FleetDisplaysMessage{{{kA, {display}}, {kB, {}}}, 19, 20}, R"({"ms":[{"d":[{"h":1080,"i":3,"n":"Dell","p":true,"w":1920,"x":-1920,"y":0}],"m":"00112233-4455-6677-8899-AABBCCDDEEFF"},{"d":[],"m":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"}],"st":19,"ts":20})",
           {{R"({"ms":[{"d":"x","m":"00112233-4455-6677-8899-AABBCCDDEEFF"}],"st":1,"ts":1})", mismatch}}),
  });
}

TEST(RecordJsonForms, FleetUpdate) {
  // Fills the fields that the "status alone" row leaves out, so the two rows together show both
  // the full and the shortest text.
  FleetUpdateStatusMessage full{kA, 1234, FleetUpdateState::downloading, "slow", 21, "staging", 5, 10, 30};
  // The state travels as a name, not as a number like the focus enums. The unknown name "sleeping"
  // is therefore corrupt, while the number 3 is a mismatch. In the short form the timestamp is
  // still written, as 0, because it is not optional. Optional does not mean lenient: a total of
  // "x" refuses the whole status. That row uses the known state "capable", so the error can only
  // come from total.
  JsonFormTest::check({
      form("hint", FleetUpdateHintMessage{1234, "1.2.3", kB, 22}, R"({"requestId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","targetBuild":1234,"targetVersion":"1.2.3","timestamp":22})",
           {{R"({"requestId":"00112233-4455-6677-8899-AABBCCDDEEFF","targetBuild":1.5,"targetVersion":"x","timestamp":1})", corrupt}}),
      form("status", full, R"({"build":1234,"quietInS":30,"reason":"slow","received":5,"requestId":"00112233-4455-6677-8899-AABBCCDDEEFF","state":"downloading","step":"staging","timestamp":21,"total":10})",
           {{R"({"build":1,"state":"sleeping","timestamp":1})", corrupt},
            {R"({"build":1,"state":3,"timestamp":1})", mismatch}}),
      form("status alone", FleetUpdateStatusMessage{std::nullopt, 7, FleetUpdateState::needsUser}, R"({"build":7,"state":"needsUser","timestamp":0})",
           {{R"({"build":1,"state":"capable","timestamp":1,"total":"x"})", mismatch}}),
  });
}

TEST(RecordJsonForms, RoleHandover) {
  // Empty lists are written as [] and not left out, unlike absent optionals, so a reader can rely
  // on "chain" and "peers" being there. Both arrays keep their order. An error inside an element
  // comes out unchanged: a peer without pinHex makes the whole handover fail with keyNotFound,
  // just as it does when a peer is read alone.
  JsonFormTest::check({
      form("peer", RoleHandoverPeer{"pc", "ab01"}, R"({"name":"pc","pinHex":"ab01"})", {{R"({"name":"pc"})", missing}}),
      form("request", RoleHandoverRequestMessage{"mac", 23}, R"({"requesterName":"mac","timestamp":23})", {{R"({"requesterName":null,"timestamp":1})", null}}),
      form("handover", RoleHandoverMessage{"new", "old", {{"a", "01"}, {"b", "02"}}, {"a", "new", "b"}, 24}, R"({"chain":["a","new","b"],"newHostName":"new","oldHostName":"old","peers":[{"name":"a","pinHex":"01"},{"name":"b","pinHex":"02"}],"timestamp":24})",
           {{R"({"chain":"a","newHostName":"n","oldHostName":"o","peers":[],"timestamp":1})", mismatch},
            {R"({"chain":[1],"newHostName":"n","oldHostName":"o","peers":[],"timestamp":1})", mismatch},
            {R"({"chain":[],"newHostName":"n","oldHostName":"o","peers":[{"name":"a"}],"timestamp":1})", missing}}),
      form("handover empty", RoleHandoverMessage{"new", "old", {}, {}, 24}, R"({"chain":[],"newHostName":"new","oldHostName":"old","peers":[],"timestamp":24})", {}),
      form("refusal", RoleHandoverRefusalMessage{"busy", 25}, R"({"reason":"busy","timestamp":25})", {{R"({"reason":"busy","timestamp":-1})", corrupt}}),
  });
}

TEST(RecordJsonForms, Ruckel) {
  // lowPower and vm are left at their default of false. The expected text still contains them,
  // since only wifi's companions channel, band and rssi are omitted when unset.
  RuckelRadio radio;
  radio.wifi = "on";
  radio.channel = 36;
  radio.band = "5GHz";
  radio.rssi = -61;
  radio.battery = true;
  // The values are positional, and neighbours share a kind: 5000 is periodMs and 4200 is activeMs,
  // and the first list is onsetsMs, the second bigStallMs. Swapping two of them would still
  // compile and round-trip, so the exact text is what catches it. bigStalls is 1 while bigStallMs
  // holds two entries, which shows that the form does not tie the count to the list.
  RuckelReport full{5000, 4200, 300, 3, 1, 120, {100, 900}, {0, 130}, radio, 26, RuckelLoad{1.5, 8}};
  // Holds the required fields of a report in valid form, without braces. A row can append a radio
  // or a load and be sure that only the addition decides the outcome.
  const std::string counts = R"("activeMs":1,"bigStallMs":[],"bigStalls":0,"maxExcessMs":0,"onsetsMs":[],"packets":1,"periodMs":1,"stalls":0,"timestamp":1)";
  // A default radio writes wifi as "n/a", but the reader does not fill in that default: a radio
  // without wifi is refused as missing. The radio is optional in a report, yet strict once
  // present, so a wifi of 1 or a plain string in its place refuses the entire report. The load
  // behaves differently, as the check after this table shows.
  JsonFormTest::check({
      form("radio", radio, R"({"band":"5GHz","battery":true,"channel":36,"lowPower":false,"rssi":-61,"vm":false,"wifi":"on"})", {{R"({"battery":true,"lowPower":false,"vm":false})", missing},
                                {R"({"battery":true,"channel":"x","lowPower":false,"vm":false,"wifi":"x"})", mismatch}}),
      form("radio alone", RuckelRadio{}, R"({"battery":false,"lowPower":false,"vm":false,"wifi":"n/a"})", {}),
      form("report", full, R"({"activeMs":4200,"bigStallMs":[0,130],"bigStalls":1,"load":{"cores":8,"load1":1.5},"maxExcessMs":120,"onsetsMs":[100,900],"packets":300,"periodMs":5000,"radio":{"band":"5GHz","battery":true,"channel":36,"lowPower":false,"rssi":-61,"vm":false,"wifi":"on"},"stalls":3,"timestamp":26})",
           {{R"({"activeMs":1,"bigStallMs":[],"bigStalls":0,"maxExcessMs":0,"onsetsMs":{},"packets":1,"periodMs":1,"stalls":0,"timestamp":1})", mismatch},
            {R"({"activeMs":1,"bigStallMs":["x"],"bigStalls":0,"maxExcessMs":0,"onsetsMs":[],"packets":1,"periodMs":1,"stalls":0,"timestamp":1})", mismatch},
            {"{" + counts + R"(,"radio":{"wifi":1}})", mismatch}}),
      form("report alone", RuckelReport{1, 2, 3, 0, 0, 0, {}, {}, std::nullopt, 27, std::nullopt}, R"({"activeMs":2,"bigStallMs":[],"bigStalls":0,"maxExcessMs":0,"onsetsMs":[],"packets":3,"periodMs":1,"stalls":0,"timestamp":27})",
           {{"{" + counts + R"(,"radio":"x"})", mismatch}}),
  });
  // A load never refuses a report: what is missing or mistyped grades nothing.
  const auto lenient = fromJson<RuckelReport>(nlohmann::json::parse("{" + counts + R"(,"load":{"load1":"x","cores":2.5}})"));
  // Neither the string "x" nor the fraction 2.5 is usable, so both fields stay at their defaults.
  // The load itself must still be present: an empty optional would not compare equal to a default
  // RuckelLoad.
  EXPECT_EQ(lenient.load, RuckelLoad{});
}

TEST(RecordJsonForms, CueAndHints) {
  // The event packet goes through custom, which is handed its writer and reader explicitly. Its
  // payload is written as Base64: the bytes 0, 1, 254, 255 give "AAH+/w==", chosen well for
  // covering both "+" and "/" as well as the padding. An eventType of 256 does not fit a byte, "*"
  // is a string but not Base64 and so is corrupt, and the number 7 is a mismatch. A holdMs of 1e30
  // is beyond any 64-bit integer.
  JsonFormTest::check({
      form("switch cue", SwitchCueMessage{"Studio", 28}, R"({"activeName":"Studio","timestamp":28})", {{R"({"activeName":7,"timestamp":1})", mismatch}}),
      form("fleet wake", FleetWakeMessage{"idle", 600, 29}, R"({"idleS":600,"timestamp":29,"why":"idle"})", {{R"({"idleS":1,"timestamp":1})", missing}}),
      JsonFormTest::custom(
          "event packet", EventPacket{0xF2, 31, {0, 1, 254, 255}},
          [](const EventPacket& p) { return toJson(p); }, eventPacketFromJson,
          R"({"eventType":242,"payload":"AAH+/w==","timestamp":31})",
          {{R"({"eventType":256,"payload":"","timestamp":1})", corrupt},
           {R"({"eventType":1,"payload":"*","timestamp":1})", corrupt},
           {R"({"eventType":1,"payload":7,"timestamp":1})", mismatch}}),
      form("mouse yield", MouseYieldMessage{250, "local-pointer", 30}, R"({"holdMs":250,"timestamp":30,"trigger":"local-pointer"})",
           {{R"({"holdMs":1e30,"timestamp":1,"trigger":"x"})", corrupt}}),
  });
}

TEST(RecordJsonForms, FleetUpdateProgress) {
  using namespace FleetUpdateProgress;
  // A timeline that has started but has no step and no durations. The row below embeds it, and its
  // text shows that "durations" is still written, as an empty array.
  FleetUpdateTimeline timeline;
  timeline.startedAt = at(100.5);
  timeline.received = 5;
  Resume::Row row{kA, "pc", false, timeline, "installing", "slow", 1200, at(300.25), "windows"};
  // Leaves the four trailing optionals empty, so this row's text ends up with nothing but id,
  // isHost, name, state and timeline.
  Resume::Row bare{kB, "mac", true, FleetUpdateTimeline{}, "done", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Extends a copy, so the timeline behind the row texts keeps its empty durations.
  FleetUpdateTimeline moving = timeline;
  moving.finishedAt = at(400);
  moving.current = FleetUpdateStep::swap;
  moving.currentSince = at(350.75);
  // The map is written as one flat array that alternates step number and seconds: check is 0 and
  // download is 1, so the text is [0,1.5,1,20.0]. A reader has to take the entries in pairs, which
  // is why the lone [0] is refused as a mismatch.
  moving.durations = {{FleetUpdateStep::check, 1.5}, {FleetUpdateStep::download, 20}};
  moving.total = 9;
  // The key "durations" is required even though the other timeline fields may be absent. Steps are
  // numbers here, so "swap" is a mismatch, and 6 or 9 is corrupt because it names no step. Dates
  // depart from the usual pattern: a string where seconds belong, such as "soon" for
  // deferredUntil, gives corrupt and not mismatch. Seconds may be negative, as in -5.5, but 1e300
  // is refused as a date. In a resume the rows are written as [] when empty, while an absent
  // releaseNote is left out.
  JsonFormTest::check({
      form("timeline", moving, R"({"current":3,"currentSince":350.75,"durations":[0,1.5,1,20.0],"finishedAt":400.0,"received":5,"startedAt":100.5,"total":9})",
           {{R"({"durations":[0]})", mismatch},
            {R"({"durations":{}})", mismatch},
            {R"({"durations":[9,1.0]})", corrupt},
            {R"({"durations":[0,"x"]})", mismatch},
            {R"({"current":6,"durations":[]})", corrupt},
            {R"({"current":"swap","durations":[]})", mismatch},
            {R"({"startedAt":"x","durations":[]})", corrupt},
            {R"({"startedAt":1})", missing}}),
      form("timeline empty", FleetUpdateTimeline{}, R"({"durations":[]})", {{"[]", mismatch}}),
      form("row", row, R"({"deferredUntil":300.25,"fromBuild":1200,"id":"00112233-4455-6677-8899-AABBCCDDEEFF","isHost":false,"name":"pc","platform":"windows","reason":"slow","state":"installing","timeline":{"durations":[],"received":5,"startedAt":100.5}})",
           {{R"({"id":"00112233-4455-6677-8899-AABBCCDDEEFF","isHost":true,"name":"x","state":"x","timeline":{"durations":[]},"deferredUntil":"soon"})", corrupt}}),
      form("resume", Resume{kA, 1300, "1.3", 4096, at(10), at(20.125), {row, bare}, std::string("notes")}, R"({"downloadBytes":4096,"releaseNote":"notes","requestId":"00112233-4455-6677-8899-AABBCCDDEEFF","rows":[{"deferredUntil":300.25,"fromBuild":1200,"id":"00112233-4455-6677-8899-AABBCCDDEEFF","isHost":false,"name":"pc","platform":"windows","reason":"slow","state":"installing","timeline":{"durations":[],"received":5,"startedAt":100.5}},{"id":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","isHost":true,"name":"mac","state":"done","timeline":{"durations":[]}}],"runStartedAt":10.0,"savedAt":20.125,"targetBuild":1300,"version":"1.3"})",
           {{R"({"downloadBytes":1,"requestId":"00112233-4455-6677-8899-AABBCCDDEEFF","rows":{},"runStartedAt":1,"savedAt":1,"targetBuild":1,"version":"x"})", mismatch}}),
      form("resume alone", Resume{kA, 1300, "1.3", 0, at(10), at(20), {}, std::nullopt}, R"({"downloadBytes":0,"requestId":"00112233-4455-6677-8899-AABBCCDDEEFF","rows":[],"runStartedAt":10.0,"savedAt":20.0,"targetBuild":1300,"version":"1.3"})", {}),
      form("client marker", ClientMarker{1300, at(-5.5), std::string("mac")}, R"({"hostName":"mac","savedAt":-5.5,"targetBuild":1300})",
           {{R"({"savedAt":1e300,"targetBuild":1})", corrupt}}),
      form("shown notes", ShownNotes{1300, "new"}, R"({"build":1300,"text":"new"})", {{R"({"build":"1","text":"x"})", mismatch}}),
  });
}

namespace {
// File-drop records are written as packets and read back as absent on any
// defect.
template <typename Message, typename Reader>
Case drop(std::string name, FileDropMessageType type, Message m, std::string expected, Reader reader,
          std::vector<std::string> refused) {
  // Gives the refused text the same type that the case writes, so a refusal comes from the text
  // and not from a wrong packet type.
  auto packet = [type](const std::string& text) {
    return EventPacket{static_cast<std::uint8_t>(type), 0, EventPacket::Bytes(text.begin(), text.end())};
  };
  std::vector<Refusal> refusals;
  // The codec's readers answer only with a value or nothing, so there is no error code to expect,
  // and the empty optional says so. The loop takes the strings by reference in order to move them
  // out of refused.
  for (auto& r : refused) refusals.push_back({std::move(r), std::nullopt});
  // The fields are filled by position: name, writer, expected text, round trip, reader that
  // throws, refusals. The closures copy what they need, because the case is used after this
  // function has returned and its parameters are gone.
  return {std::move(name),
          [type, m] {
            const auto p = FileDropMessageCodec::packet(type, m);
            return p ? std::string(p->payload.begin(), p->payload.end()) : std::string("<none>");
          },
          std::move(expected),
          [type, m, packet, reader] {
            const auto p = FileDropMessageCodec::packet(type, m);
            // Testing p first keeps an empty optional from being dereferenced. The message is
            // wrapped in an optional so that it can be compared with the reader's result, and an
            // empty result then counts as unequal.
            return p && reader(*p) == std::optional<Message>(m);
          },
          [packet, reader](const std::string& text) {
            // Turns an empty result into an exception, so that a refusal here looks like one from
            // the throwing JSON readers.
            if (!reader(packet(text))) throw std::runtime_error("refused");
          },
          std::move(refusals)};
}
}  // namespace

TEST(RecordJsonForms, FileDrop) {
  using T = FileDropMessageType;
  namespace C = FileDropMessageCodec;
  // Sets done, total and the reason, which the "relay status alone" row leaves out.
  FileDropRelayStatusMessage status{kA, FileDropRelayStatusMessage::State::cancelled, 5, 9, std::string("disk")};
  // One directory type carries two shapes: announce writes a folder and "folders", while fleet
  // writes "relayStatus" and a target list, and C::directory reads both. A defect in an optional
  // field spoils the whole message: a route with a valid sid is still refused when origin is 5,
  // and a paste request when its requester is not a UUID. A target must say "ok", but its
  // "folders" may be absent. A status built from an id alone has the state "progress", and that
  // state is always in the text. A done of -1 is refused.
  JsonFormTest::check({
      drop("route", T::route, FileDropRouteMessage{kA, kB, kA, std::string("Mac")}, R"({"origin":"Mac","paste":"00112233-4455-6677-8899-AABBCCDDEEFF","sid":"00112233-4455-6677-8899-AABBCCDDEEFF","to":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"})", C::route,
           {R"({"to":"00112233-4455-6677-8899-AABBCCDDEEFF"})", R"({"sid":"00112233-4455-6677-8899-AABBCCDDEEFF","origin":5})"}),
      drop("route alone", T::route, FileDropRouteMessage{kA, std::nullopt, std::nullopt, std::nullopt}, R"({"sid":"00112233-4455-6677-8899-AABBCCDDEEFF"})", C::route,
           {R"({"sid":"x"})"}),
      drop("announce", T::directory, FileDropDirectoryMessage::announce("Drops"), R"({"folder":"Drops","folders":true})", C::directory,
           {R"({"folder":1})"}),
      drop("fleet", T::directory, FileDropDirectoryMessage::fleet({{kA, "A", true, true}, {kB, "B", false, std::nullopt}}),
           R"({"relayStatus":true,"targets":[{"folder":"A","folders":true,"id":"00112233-4455-6677-8899-AABBCCDDEEFF","ok":true},{"folder":"B","id":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","ok":false}]})", C::directory,
           {R"({"targets":{}})", R"({"targets":[{"id":"00112233-4455-6677-8899-AABBCCDDEEFF","folder":"x"}]})"}),
      drop("paste", T::pasteRequest, FilePasteRequestMessage{kA, kB}, R"({"requester":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","token":"00112233-4455-6677-8899-AABBCCDDEEFF"})", C::pasteRequest, {R"({"requester":"x"})"}),
      drop("paste alone", T::pasteRequest, FilePasteRequestMessage{kA, std::nullopt}, R"({"token":"00112233-4455-6677-8899-AABBCCDDEEFF"})", C::pasteRequest,
           {R"({"token":"00112233-4455-6677-8899-AABBCCDDEEFF","requester":"x"})"}),
      drop("relay status", T::relayStatus, status, R"({"done":5,"sid":"00112233-4455-6677-8899-AABBCCDDEEFF","state":"cancelled","total":9,"why":"disk"})", C::relayStatus,
           {R"({"sid":"00112233-4455-6677-8899-AABBCCDDEEFF","state":"paused"})",
            R"({"sid":"00112233-4455-6677-8899-AABBCCDDEEFF","state":"done","done":-1})"}),
      drop("relay status alone", T::relayStatus, FileDropRelayStatusMessage{kB}, R"({"sid":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","state":"progress"})", C::relayStatus,
           {R"({"state":"done"})"}),
  });
}

// An event is an object with exactly one key, which names the kind and holds that kind's fields.
// Two keys at once, or an unknown one such as "tap", are a mismatch. Ping and pong have no fields
// but still need an empty object, so null is refused.
TEST(RecordJsonForms, InputEvents) {
  using E = InputEvent;
  // Takes the expected text before the event, the reverse of custom's order, so that in the table
  // the text stands next to the name.
  auto event = [](std::string name, std::string expected, InputEvent e, std::vector<Refusal> refused) {
    // toJson is overloaded, so a lambda is needed to pick the version for InputEvent, while the
    // reader can be passed by name.
    return JsonFormTest::custom(
        std::move(name), std::move(e), [](const InputEvent& v) { return toJson(v); }, inputEventFromJson,
        std::move(expected), std::move(refused));
  };
  // An empty character and an absent one are different: the two "key up" rows differ only in
  // whether the "character" key is written, and reading must keep them apart. Flags are written in
  // decimal, so 0x20000 appears as 131072. Button numbers end at 4 for button5, so 5 is refused,
  // and a deltaX of 40000 exceeds the 16-bit maximum of 32767. Binary data is Base64, with 1, 2, 3
  // giving "AQID". The focus packet sits one level deeper, under "_0", and an empty object there
  // fails as a missing key.
  JsonFormTest::check({
      event("move", R"({"mouseMove":{"timestamp":3,"x":0.10000000149011612,"y":-2.0}})",
            E::MouseMove{0.1f, -2, 3}, {{R"({"mouseMove":{"x":1,"y":1}})", missing}}),
      event("down", R"({"mouseDown":{"button":1,"timestamp":4,"x":1.5,"y":2.0}})",
            E::MouseDown{MouseButton::right, 1.5f, 2, 4},
            {{R"({"mouseDown":{"button":5,"timestamp":1,"x":1,"y":1}})", corrupt}}),
      event("up", R"({"mouseUp":{"button":4,"timestamp":5,"x":0.0,"y":0.0}})",
            E::MouseUp{MouseButton::button5, 0, 0, 5}, {{R"({"mouseUp":[]})", mismatch}}),
      event("drag", R"({"mouseDrag":{"button":0,"timestamp":6,"x":-1.0,"y":1000000.0}})",
            E::MouseDrag{MouseButton::left, -1, 1e6f, 6}, {}),
      event("scroll", R"({"scroll":{"deltaX":-3,"deltaY":120,"timestamp":7}})",
            E::Scroll{-3, 120, 7}, {{R"({"scroll":{"deltaX":40000,"deltaY":0,"timestamp":1}})", corrupt}}),
      event("key down", R"({"keyDown":{"character":"ä","flags":131072,"keyCode":30,"timestamp":8}})",
            E::KeyDown{30, EventFlags(0x20000), std::string("\u00E4"), 8},
            {{R"({"keyDown":{"flags":-1,"keyCode":1,"timestamp":1}})", corrupt},
             {R"({"keyDown":{"character":1,"flags":0,"keyCode":1,"timestamp":1}})", mismatch}}),
      event("key up", R"({"keyUp":{"flags":0,"keyCode":30,"timestamp":9}})",
            E::KeyUp{30, EventFlags(), std::nullopt, 9}, {}),
      event("key up empty text", R"({"keyUp":{"character":"","flags":0,"keyCode":30,"timestamp":9}})",
            E::KeyUp{30, EventFlags(), std::string(), 9}, {}),
      event("flags", R"({"flagsChanged":{"flags":1048576,"timestamp":10}})",
            E::FlagsChanged{EventFlags(0x100000), 10}, {{R"({"flagsChanged":{"flags":1}})", missing}}),
      event("system key", R"({"systemKey":{"down":true,"flags":4,"isRepeat":false,"key":16,"timestamp":11}})",
            E::SystemKey{16, true, false, EventFlags(4), 11},
            {{R"({"systemKey":{"down":1,"flags":0,"isRepeat":false,"key":1,"timestamp":1}})", mismatch}}),
      event("zoom", R"({"zoomGesture":{"data":"AQID","timestamp":12}})",
            E::ZoomGesture{{1, 2, 3}, 12}, {{R"({"zoomGesture":{"data":"*","timestamp":1}})", corrupt}}),
      event("ping", R"({"ping":{}})",
            E::Ping{}, {{R"({"ping":{},"pong":{}})", mismatch}, {R"({"tap":{}})", mismatch}}),
      event("pong", R"({"pong":{}})",
            E::Pong{}, {{R"({"pong":null})", mismatch}}),
      event("transfer", R"({"transferFocus":{"edge":3,"mouseY":0.30000001192092896}})",
            E::TransferFocus{Edge::bottom, 0.3f},
            {{R"({"transferFocus":{"edge":4,"mouseY":1}})", corrupt}}),
      event("focus protocol", R"({"focusProtocol":{"_0":{"eventType":240,"payload":"CQg=","timestamp":13}}})",
            E::FocusProtocol{EventPacket{0xF0, 13, {9, 8}}},
            {{R"({"focusProtocol":{"_0":{"eventType":1,"payload":"x","timestamp":1}}})", corrupt},
             {R"({"focusProtocol":{}})", missing}}),
  });
}
