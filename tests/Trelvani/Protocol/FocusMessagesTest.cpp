/*
 * Exercises the focus messages in both of their forms, packed into event packets and written as
 * JSON. The helpers everyMessage and readBack feed the round trip: one supplies sample records,
 * the other picks the reader that belongs to a record's variant index. The later tests start from
 * raw bytes instead, mostly built by grantPayload, and pin where a reader repairs a bad value,
 * where it ignores one and where it throws. Cutting of long reasons and the raw and JSON forms of
 * the enumerations close the set.
 */
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <nlohmann/json.hpp>

#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Focus/FocusProtocolMessage.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

namespace {
const UUID kA = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
const UUID kB = *UUID::parse("DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");
const UUID kC = *UUID::parse("01020304-0506-0708-090A-0B0C0D0E0F10");

// Copies the float's bytes in host order. The payloads built from it match the wire, which is
// little-endian, when the test runs on a little-endian machine.
Bytes f32(float v) {
  auto a = std::bit_cast<std::array<std::uint8_t, 4>>(v);
  return Bytes(a.begin(), a.end());
}

// Builds 37 fixed bytes (two ids at 0 and 16, edge at 32, height 100 at 33), then the tail, then
// zeros up to size. The final resize also shortens: size 32 leaves only the two ids, and size 36
// cuts the last byte of the height. A tail therefore needs a size that covers it.
Bytes grantPayload(std::size_t size, std::uint8_t edge = 1, Bytes tail = {}) {
  Bytes b = concat(concat(Bytes(kA.bytes().begin(), kA.bytes().end()), Bytes(kB.bytes().begin(), kB.bytes().end())),
                   concat(Bytes{edge}, f32(100)));
  b = concat(b, tail);
  b.resize(size, 0);
  return b;
}

// Records with optional parts appear twice, once filled and once empty, because their payload
// length changes. The order is tied to the sizes array in the round-trip test, so a new sample
// needs its size at the same position there.
std::vector<FocusProtocolMessage> everyMessage() {
  return {GrantFocusMessage{kA, kB, Edge::right, 0.5f, FocusPlacement::wall, 12.25f, 7, 100},
          FocusAcquiredMessage{kA, kB, 101},
          ReleaseFocusMessage{kA, kB, Edge::top, -3.5f, FocusPlacement::center, 9999, 102},
          ReleaseAckMessage{kA, kB, kC, 103},
          ReleaseAckMessage{kA, kB, std::nullopt, 103},
          DenyReleaseMessage{kA, kB, DenyReason::alreadyActive, 104},
          DenyFocusMessage{kA, kB, DenyReason::noNeighbor, 105},
          HeartbeatMessage{kA, true, kB, 106, 1000},
          HeartbeatMessage{kA, false, std::nullopt, 106, std::nullopt},
          HeartbeatAckMessage{kA, kB, 107},
          FocusRevokedMessage{kA, kB, "taken \xC3\xBC", 108},
          ScreenInfoMessage{kA, 1920, 1080, 109}};
}

// The case numbers follow the order of alternatives in the message variant. Index 9 falls into the
// default branch, and so would any alternative appended later, which would then be read as screen
// info.
FocusProtocolMessage readBack(const FocusProtocolMessage& m, const EventPacket& p) {
  switch (m.value.index()) {
    case 0: return toGrantFocusMessage(p);
    case 1: return toFocusAcquiredMessage(p);
    case 2: return toReleaseFocusMessage(p);
    case 3: return toReleaseAckMessage(p);
    case 4: return toDenyReleaseMessage(p);
    case 5: return toDenyFocusMessage(p);
    case 6: return toHeartbeatMessage(p);
    case 7: return toHeartbeatAckMessage(p);
    case 8: return toFocusRevokedMessage(p);
    default: return toScreenInfoMessage(p);
  }
}
}  // namespace

TEST(FocusMessages, EveryRecordRoundTripsOnTheWireAndInJson) {
  // Expected payload lengths, in the order of everyMessage. The grant's 46 is 32 for the ids, 1
  // edge, 4 height, 1 placement, 4 overshoot and 4 display id. The release ack takes 49 with a
  // third id and 33 without. The revocation is 34 plus 8, since the ü in its reason takes two
  // bytes.
  const std::size_t sizes[] = {46, 32, 42, 49, 33, 33, 33, 36, 18, 32, 34 + 8, 24};
  std::size_t i = 0;
  for (const auto& m : everyMessage()) {
    const auto p = m.toEventPacket();
    EXPECT_EQ(p.eventType, m.eventType());
    // Event types run without gaps from 0xF0, so moving an alternative inside the variant changes
    // its number on the wire.
    EXPECT_EQ(p.eventType, 0xF0 + m.value.index());
    EXPECT_EQ(p.payload.size(), sizes[i++]) << int(p.eventType);
    EXPECT_EQ(readBack(m, p), m) << int(p.eventType);
    std::visit(
        [&](const auto& record) {
          using T = std::decay_t<decltype(record)>;
          // Dumping and parsing again sends the record through real JSON text, so a number or
          // string that loses something in printing would show up here.
          EXPECT_EQ(fromJson<T>(nlohmann::json::parse(toJson(record).dump())), record) << toJson(record).dump();
        },
        m.value);
  }
  // Empty optionals leave their keys out instead of writing null, and the id is written in upper
  // case.
  EXPECT_EQ(toJson(HeartbeatMessage{kA, false, std::nullopt, 1, std::nullopt}).dump(),
            R"({"deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","hasFocus":false,"timestamp":1})");
}

// Only the first 37 bytes of a grant are required. Placement at 37, overshoot at 38 and display id
// at 42 are each used when they are complete. With 45 bytes the display id lacks one byte and
// reads as 0, while the overshoot before it still counts.
TEST(FocusMessages, GrantTailsAreReadTolerantly) {
  struct Case {
    const char* name;
    Bytes payload;
    FocusPlacement placement;
    float overshoot;
    std::uint32_t display;
  };
  const auto overshoot = [](float v) { return concat(Bytes{1}, f32(v)); };
  // Overshoot is held between 0 and 10000, so 25000 becomes 10000 and -3.5 becomes 0. Infinity
  // becomes 0, not 10000, because a value that is not finite is dropped before any limiting. An
  // unknown placement such as 7 falls back to edge.
  const Case cases[] = {
      {"37 bytes", grantPayload(37), FocusPlacement::edge, 0, 0},
      {"38 bytes keeps placement", grantPayload(38, 1, {2}), FocusPlacement::wall, 0, 0},
      {"placement 7", grantPayload(46, 1, {7}), FocusPlacement::edge, 0, 0},
      {"45 bytes", grantPayload(45, 1, overshoot(12.25f)), FocusPlacement::center, 12.25f, 0},
      {"overshoot 25000", grantPayload(42, 1, overshoot(25000)), FocusPlacement::center, 10000, 0},
      {"overshoot -3.5", grantPayload(42, 1, overshoot(-3.5f)), FocusPlacement::center, 0, 0},
      {"overshoot NaN", grantPayload(42, 1, overshoot(std::numeric_limits<float>::quiet_NaN())),
       FocusPlacement::center, 0, 0},
      {"overshoot inf", grantPayload(42, 1, overshoot(std::numeric_limits<float>::infinity())),
       FocusPlacement::center, 0, 0},
      {"display id", grantPayload(46, 1, concat(overshoot(1), bytes({0x78, 0x56, 0x34, 0x12}))),
       FocusPlacement::center, 1, 0x12345678},
  };
  for (const auto& c : cases) {
    const auto g = toGrantFocusMessage(EventPacket{0xF0, 5, c.payload});
    EXPECT_EQ(g.placement, c.placement) << c.name;
    EXPECT_EQ(g.overshootPx, c.overshoot) << c.name;
    EXPECT_EQ(g.targetDisplayId, c.display) << c.name;
    // The fixed part must come out the same whatever the tail holds. The timestamp is taken from
    // the packet, not from the payload.
    EXPECT_EQ(g.edge, Edge::right) << c.name;
    EXPECT_EQ(g.mouseY, 100) << c.name;
    EXPECT_EQ(g.timestamp, 5u) << c.name;
  }
}

// Byte 16 is the focus flag and byte 17 tells whether a second id follows. The interval comes
// last, high byte first: 1000 is 0x03E8. With the id but no interval the payload is 16 + 2 + 16 =
// 34 bytes.
TEST(FocusMessages, HeartbeatLayout) {
  const auto p = toEventPacket(HeartbeatMessage{kA, true, std::nullopt, 1, 1000});
  EXPECT_EQ(p.payload, concat(Bytes(kA.bytes().begin(), kA.bytes().end()), bytes({1, 0, 0x03, 0xE8})));
  EXPECT_EQ(toEventPacket(HeartbeatMessage{kA, true, kB, 1, std::nullopt}).payload.size(), 34u);
  auto zero = p;
  // Without a second id the interval sits at 18 and 19. An interval of zero reads as no interval.
  zero.payload[18] = zero.payload[19] = 0;
  EXPECT_FALSE(toHeartbeatMessage(zero).intervalMs);
  auto focusByte = p;
  // Only the value 1 means focus; 2 reads as false and does not throw.
  focusByte.payload[16] = 2;
  EXPECT_FALSE(toHeartbeatMessage(focusByte).hasFocus);
}

TEST(FocusMessages, ReadersRefuseAndRepair) {
  const Bytes ids = grantPayload(32);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    EventPacket packet;
    std::function<void(const EventPacket&)> read;
    // Empty when the reader must accept the packet.
    std::optional<PacketError::Code> error;
  };
  const auto grant = [](const EventPacket& p) { (void)toGrantFocusMessage(p); };
  const auto heartbeat = [](const EventPacket& p) { (void)toHeartbeatMessage(p); };
  const auto ack = [](const EventPacket& p) { (void)toReleaseAckMessage(p); };
  const auto deny = [](const EventPacket& p) { (void)toDenyFocusMessage(p); };
  const auto revoke = [](const EventPacket& p) { (void)toFocusRevokedMessage(p); };
  const auto screen = [](const EventPacket& p) { (void)toScreenInfoMessage(p); };
  // Refusals sit next to their nearest accepted neighbours: deny code 5 throws, 4 passes. A
  // presence byte of 1 promises 16 more bytes, so an ack of 48 bytes is one short. A height that
  // is NaN is refused, unlike a NaN overshoot in a grant, which is repaired. Bytes after the last
  // field are ignored.
  const Case cases[] = {
      {"grant 36 bytes", {0xF0, 0, grantPayload(36)}, grant, PacketError::invalidPayload},
      {"grant edge 4", {0xF0, 0, grantPayload(37, 4)}, grant, PacketError::invalidPayload},
      {"grant NaN height", {0xF0, 0, concat(concat(ids, Bytes{1}), f32(nan))}, grant, PacketError::invalidPayload},
      {"0xF1 as grant", {0xF1, 0, grantPayload(46)}, grant, PacketError::unknownEventType},
      {"heartbeat token cut", {0xF6, 0, concat(Bytes(16, 0), concat(bytes({1, 1}), Bytes(2, 0)))}, heartbeat,
       PacketError::invalidPayload},
      {"ack presence 1, 48 bytes", {0xF3, 0, concat(ids, concat(Bytes{1}, Bytes(15, 0)))}, ack,
       PacketError::invalidPayload},
      {"ack presence 2", {0xF3, 0, concat(ids, Bytes{2})}, ack, std::nullopt},
      {"deny code 5", {0xF5, 0, concat(ids, Bytes{5})}, deny, PacketError::invalidPayload},
      {"deny code 4", {0xF5, 0, concat(ids, Bytes{4})}, deny, std::nullopt},
      {"revoke n beyond", {0xF8, 0, concat(ids, bytes({3, 0, 'a', 'b'}))}, revoke, PacketError::invalidPayload},
      {"revoke n 0", {0xF8, 0, concat(ids, bytes({0, 0}))}, revoke, std::nullopt},
      {"screen infinite", {0xF9, 0, concat(Bytes(16, 0), concat(f32(1), f32(-std::numeric_limits<float>::infinity())))},
       screen, PacketError::invalidPayload},
      {"extra bytes", {0xF9, 0, concat(Bytes(16, 0), concat(f32(1), concat(f32(2), Bytes(9, 9))))}, screen,
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(packetError([&] { c.read(c.packet); }), c.error) << c.name;

  EXPECT_FALSE(toReleaseAckMessage({0xF3, 0, concat(ids, Bytes{2})}).transferredTo);
  // The length is two bytes, low byte first, so {2, 0} announces two. The byte 0xC3 needs a
  // continuation byte and 'x' is none, so the text is invalid; the reader puts in a fixed reason
  // and keeps the message.
  EXPECT_EQ(toFocusRevokedMessage({0xF8, 0, concat(ids, bytes({2, 0, 0xC3, 'x'}))}).reason, "Unknown reason");
  for (int code = 0; code <= 4; ++code)
    EXPECT_EQ(static_cast<int>(toDenyReleaseMessage({0xF4, 0, concat(ids, Bytes{std::uint8_t(code)})}).reason), code);
}

// The writer keeps at most 255 bytes of the reason. In the second case 254 letters and a two-byte
// ü make 256, and a plain cut at 255 would leave half a character, so the whole ü goes and 254
// bytes remain.
TEST(FocusMessages, RevocationReasonIsCutAtACharacterBoundary) {
  auto p = toEventPacket(FocusRevokedMessage{kA, kB, std::string(300, 'r'), 1});
  EXPECT_EQ(p.payload.size(), 34u + 255u);
  EXPECT_EQ(toFocusRevokedMessage(p).reason, std::string(255, 'r'));
  p = toEventPacket(FocusRevokedMessage{kA, kB, std::string(254, 'r') + "\xC3\xBC", 1});
  EXPECT_EQ(toFocusRevokedMessage(p).reason, std::string(254, 'r'));
}

TEST(FocusMessages, EnumerationsAndTheirForms) {
  EXPECT_EQ(description(DenyReason::timeout), "Client did not respond in time");
  EXPECT_EQ(userMessage(DenyReason::noNeighbor), "No more devices in this direction");
  EXPECT_FALSE(denyReasonFromRaw(5));
  EXPECT_FALSE(focusPlacementFromRaw(3));
  EXPECT_EQ(description(FocusPlacement::wall), "wall");
  EXPECT_EQ(focusStateFromRaw("transferring"), FocusState::transferring);
  // Lookup by raw string is exact, including upper and lower case.
  EXPECT_FALSE(focusStateFromRaw("Active"));
  EXPECT_EQ(clientStateFromRaw("clientReleasing"), ClientState::clientReleasing);
  EXPECT_EQ(toJson(MasterState::masterInactive).dump(), R"("masterInactive")");
  // An unknown raw value gives an empty result from the lookup functions but an exception from
  // JSON. Broken records raise the same DecodingError, so callers need to catch one type only.
  EXPECT_THROW(fromJson<FocusPlacement>(nlohmann::json(3)), DecodingError);
  EXPECT_THROW(fromJson<GrantFocusMessage>(nlohmann::json::parse(R"({"targetDeviceId":"x"})")), DecodingError);
}
