// Fleet update hint and status, and fleet wake: round trips, the JSON members
// written, and the refusals of the readers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Trelvani/Host/Protocol/FleetUpdateMessages.h"
#include "Trelvani/Host/Protocol/FleetWakeMessage.h"
#include "Trelvani/Protocol/WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

namespace {
const UUID kRun = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Parsing the payload lets a test compare members without depending on the order in which they
// were written.
nlohmann::json payloadJson(const EventPacket& p) { return nlohmann::json::parse(p.payload.begin(), p.payload.end()); }
}  // namespace

TEST(FleetUpdateMessages, RoundTripsAndMembers) {
  // The timestamp does not fit in 32 bits, so it has to stay 64 bits wide in the JSON and in the
  // packet header, which carries the same value.
  const FleetUpdateHintMessage hint{412, "4.12", kRun, 1765800000000};
  const auto hp = toEventPacket(hint);
  EXPECT_EQ(hp.eventType, 0x70);
  EXPECT_EQ(hp.timestamp, hint.timestamp);
  EXPECT_EQ(toFleetUpdateHintMessage(hp), hint);

  FleetUpdateStatusMessage bare{std::nullopt, 411, FleetUpdateState::capable, std::nullopt, 5};
  const auto bp = toEventPacket(bare);
  EXPECT_EQ(bp.eventType, 0x71);
  // Comparing the whole object proves that members without a value are left out. Writing them as
  // null would fail here, although the reader accepts null, as the "reason" of the later packet
  // shows.
  EXPECT_EQ(payloadJson(bp), (nlohmann::json{{"build", 411}, {"state", "capable"}, {"timestamp", 5}}));
  EXPECT_EQ(toFleetUpdateStatusMessage(bp), bare);

  // With the optional members filled in, the message must come back equal, and equal messages must
  // have equal hashes to work as keys in unordered containers.
  FleetUpdateStatusMessage full{kRun, 411, FleetUpdateState::downloading, "focus", 9, "staging", 10, 20, 3};
  const auto read = toFleetUpdateStatusMessage(toEventPacket(full));
  EXPECT_EQ(read, full);
  EXPECT_EQ(read.detailStep(), FleetUpdateDetailStep::staging);
  EXPECT_EQ(std::hash<FleetUpdateStatusMessage>()(read), std::hash<FleetUpdateStatusMessage>()(full));

  // Unknown step texts are kept; unknown members ignored; lower-case UUIDs and
  // null optionals read.
  const EventPacket odd{0x71, 1, text(R"({"build":1,"state":"downloading","timestamp":2,"step":"warp",)"
                                      R"("requestId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","reason":null,"x":[1]})")};
  const auto o = toFleetUpdateStatusMessage(odd);
  // The step stays plain text and is matched to a known step only when detailStep is asked. An
  // unfamiliar step therefore gives no detail, but the rest of the status can still be used.
  EXPECT_EQ(o.step, "warp");
  EXPECT_EQ(o.detailStep(), std::nullopt);
  EXPECT_EQ(o.requestId, kRun);
  EXPECT_EQ(o.reason, std::nullopt);
  // Each listed state must survive the way to its raw name and back, which catches a name missing
  // on one side or used twice.
  for (auto s : allFleetUpdateStates) EXPECT_EQ(fleetUpdateStateFromRaw(rawValue(s)), s);
}

TEST(FleetUpdateMessages, Refusals) {
  // The flag picks the reader, hint when true and status when false. Both check the packet type
  // before the body: "{}" lacks the required members, yet under the wrong type it gives
  // unknownEventType, not invalidPayload. Numbers must be real JSON numbers, so "1" in quotes is
  // refused.
  const std::vector<std::tuple<const char*, EventPacket, bool, PacketError::Code>> cases = {
      {"hint -1", {0x70, 1, text(R"({"targetBuild":-1,"targetVersion":"v","requestId":"6F9619FF-8B86-D011-B42D-00C04FC964FF","timestamp":1})")}, true, PacketError::invalidPayload},
      {"hint without requestId", {0x70, 1, text(R"({"targetBuild":1,"targetVersion":"v","timestamp":1})")}, true, PacketError::invalidPayload},
      {"hint as 0x71", {0x71, 1, text("{}")}, true, PacketError::unknownEventType},
      {"hint empty", {0x70, 1, {}}, true, PacketError::invalidPayload},
      {"status bad state", {0x71, 1, text(R"({"build":1,"state":"done","timestamp":1})")}, false, PacketError::invalidPayload},
      {"status negative build", {0x71, 1, text(R"({"build":-3,"state":"failed","timestamp":1})")}, false, PacketError::invalidPayload},
      {"status string build", {0x71, 1, text(R"({"build":"1","state":"failed","timestamp":1})")}, false, PacketError::invalidPayload},
      {"status as 0x70", {0x70, 1, text("{}")}, false, PacketError::unknownEventType},
  };
  for (const auto& [what, packet, isHint, code] : cases) {
    const auto got = isHint ? packetError([&] { toFleetUpdateHintMessage(packet); })
                            : packetError([&] { toFleetUpdateStatusMessage(packet); });
    EXPECT_EQ(got, code) << what;
  }
  // Zero is the lowest build accepted, one above the -1 refused in the table.
  const EventPacket zero{0x70, 1, text(R"({"targetBuild":0,"targetVersion":"v","requestId":"6F9619FF-8B86-D011-B42D-00C04FC964FF","timestamp":1})")};
  EXPECT_EQ(toFleetUpdateHintMessage(zero).targetBuild, 0);
}

TEST(FleetWakeMessage, RoundTripAndRefusals) {
  // Unlike a build number, the idle value may be negative: -4 has to come back unchanged, not be
  // refused or raised to 0.
  for (std::int64_t idle : {-4, 0, 3600}) {
    const FleetWakeMessage m{"input", idle, 1234};
    const auto p = toEventPacket(m);
    EXPECT_EQ(p.eventType, 0x80);
    EXPECT_EQ(p.timestamp, 1234u);
    EXPECT_EQ(toFleetWakeMessage(p), m);
  }
  // The reason is required, and so is a body: without "why", or with an empty payload, the packet
  // is invalid.
  EXPECT_EQ(packetError([] { toFleetWakeMessage(EventPacket{0x80, 1, text(R"({"idleS":1,"timestamp":1})")}); }),
            PacketError::invalidPayload);
  EXPECT_EQ(packetError([] { toFleetWakeMessage(EventPacket{0x80, 1, {}}); }), PacketError::invalidPayload);
  // The body is complete here, so the type 0x81 alone causes the refusal.
  EXPECT_EQ(packetError([] { toFleetWakeMessage(EventPacket{0x81, 1, text(R"({"why":"a","idleS":1,"timestamp":1})")}); }),
            PacketError::unknownEventType);
}
