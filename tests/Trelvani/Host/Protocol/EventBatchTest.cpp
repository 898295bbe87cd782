// Reading input event batches back: the worked example, absolute times,
// refusals of cut and unknown payloads, and overflow refusals.
#include <gtest/gtest.h>

#include <limits>

#include "Trelvani/Host/Protocol/EventBatch.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

TEST(EventBatchReading, WorkedExampleRoundTripsWithAbsoluteTimes) {
  const std::uint64_t base = 0x0000'0190'1234'5678ull;
  // The event's own time, 999, is not sent. What counts is the offset 5 beside it, so reading back
  // gives base + 5.
  const auto batch = EventBatch::fromEvents({{InputEvent::MouseMove{3, 4, 999}, 5}}, base);
  const auto packet = batch.toEventPacket();
  EXPECT_TRUE(isBatch(packet));
  EXPECT_EQ(packet.timestamp, base);
  // Three bytes of batch header, three of sub-event head and eight of coordinates make 14. The
  // header is the count and the low 16 bits of the base, 0x5678; the head is the type and the
  // 16-bit offset, high byte first.
  ASSERT_EQ(packet.payload.size(), 14u);
  EXPECT_EQ(Bytes(packet.payload.begin(), packet.payload.begin() + 6), bytes({0x01, 0x56, 0x78, 0x01, 0x00, 0x05}));

  const auto read = toBatch(packet);
  EXPECT_EQ(read, batch);
  EXPECT_EQ(read.toInputEvents(), std::vector<InputEvent>{(InputEvent::MouseMove{3, 4, base + 5})});

  // Every kind of fixed length, with its expected time.
  const std::vector<std::pair<InputEvent, std::uint16_t>> all = {
      {InputEvent::MouseDown{MouseButton::right, 1, 2, 0}, 1},
      {InputEvent::MouseUp{MouseButton::left, 1, 2, 0}, 2},
      {InputEvent::MouseDrag{MouseButton::left, 5, 6, 0}, 3},
      {InputEvent::Scroll{-3, 7, 0}, 4},
      {InputEvent::KeyDown{12, EventFlags{}, std::nullopt, 0}, 5},
      {InputEvent::KeyUp{12, EventFlags{}, std::nullopt, 0}, 6},
      {InputEvent::FlagsChanged{EventFlags{}, 0}, 7},
      {InputEvent::TransferFocus{Edge::right, 0.5f}, 8},
      {InputEvent::Ping{}, 9},
      {InputEvent::Pong{}, 65535}};
  // The own times in the list are 0, so the expected times can come only from base 1000 and the
  // offsets. Pong has the largest offset that fits in 16 bits.
  const auto events = toBatch(EventBatch::fromEvents(all, 1000).toEventPacket()).toInputEvents();
  ASSERT_EQ(events.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(events[i].typeID(), all[i].first.typeID()) << i;
    // TransferFocus, ping and pong are built without a time, so just their kind and their place in
    // the order are compared.
    if (!events[i].as<InputEvent::Ping>() && !events[i].as<InputEvent::Pong>() &&
        !events[i].as<InputEvent::TransferFocus>()) {
      EXPECT_EQ(events[i].timestamp(), 1000u + all[i].second) << i;
    }
  }
}

TEST(EventBatchReading, EmptyBatchesAndIgnoredTail) {
  // A count of 0 is valid and needs no more than the three header bytes. The 16-bit base is still
  // read, apart from the full base of 77 passed in.
  const auto empty = EventBatch::deserialize(bytes({0, 0x12, 0x34}), 77);
  EXPECT_TRUE(empty.events.empty());
  EXPECT_EQ(empty.baseTimestampMs, 0x1234);
  EXPECT_TRUE(empty.toInputEvents().empty());
  // Ping and pong take three bytes each; bytes after the last one are ignored.
  const auto pings = EventBatch::deserialize(bytes({2, 0, 0, 0xFE, 0, 1, 0xFF, 0, 2, 0xAA, 0xBB}), 10);
  ASSERT_EQ(pings.events.size(), 2u);
  // A sub-event keeps its offset as read, here 2, and has an empty payload for pong.
  EXPECT_EQ(pings.events[1], (EventBatch::SubEvent{0xFF, 2, {}}));
}

TEST(EventBatchReading, TimesComeFromTheHeaderBase) {
  // baseTimestampMs in the payload says 0xFFFF; only the header's base counts.
  const auto batch = EventBatch::deserialize(concat(bytes({1, 0xFF, 0xFF, 0x12, 0xFF, 0xFF}), bytes({0, 0, 0, 0})), 5000);
  const auto events = batch.toInputEvents();
  ASSERT_EQ(events.size(), 1u);
  // The sum, 70535, needs more than 16 bits, so the offset has to be widened before it is added.
  EXPECT_EQ(events[0].timestamp(), 5000u + 65535u);
}

TEST(EventBatchReading, Refusals) {
  // A complete sub-event of 11 bytes: type, offset and eight payload bytes. Behind a count of 2 it
  // leaves the second sub-event missing.
  const auto move = concat(bytes({0x01, 0, 1}), Bytes(8, 0));
  // Data that ends too early is an invalid payload, whether the cut falls in the header, in a
  // sub-event head or in its payload. A type the batch reader does not take gives unknownEventType
  // instead, so a caller can tell the two apart. The zoom and control rows end right after the
  // head, which shows that the type is judged before any length.
  const std::vector<std::tuple<const char*, Bytes, PacketError::Code>> cases = {
      {"two bytes", bytes({1, 0}), PacketError::invalidPayload},
      {"count 1, no sub-event", bytes({1, 0, 0}), PacketError::invalidPayload},
      {"count 2, one sub-event", concat(bytes({2, 0, 0}), move), PacketError::invalidPayload},
      {"cut head", bytes({1, 0, 0, 0x01, 0}), PacketError::invalidPayload},
      {"cut payload", bytes({1, 0, 0, 0x01, 0, 1, 0, 0}), PacketError::invalidPayload},
      {"key with text", bytes({1, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0}), PacketError::unknownEventType},
      {"zoom", bytes({1, 0, 0, 0x16, 0, 0}), PacketError::unknownEventType},
      {"control kind", bytes({1, 0, 0, 0xF0, 0, 0}), PacketError::unknownEventType},
  };
  for (const auto& [what, payload, code] : cases)
    EXPECT_EQ(packetError([&] { EventBatch::deserialize(payload, 0); }), code) << what;

  // A key event with text builds (the builder does not filter) but does not read.
  const auto withText = EventBatch::fromEvents({{InputEvent::KeyDown{4, EventFlags{}, std::string("a"), 0}, 0}}, 0);
  EXPECT_EQ(packetError([&] { toBatch(withText.toEventPacket()); }), PacketError::unknownEventType);
  // Here the packet itself has type 0x01, a plain mouse move, so toBatch does not accept it as a
  // batch.
  EXPECT_EQ(packetError([&] { toBatch(EventPacket{0x01, 0, move}); }), PacketError::unknownEventType);
}

TEST(EventBatchReading, OverflowsAreRefusedNotWrapped) {
  EventBatch tooMany;
  // The count is a single byte, so 256 would be written as 0 and a reader would see an empty
  // batch. serialize throws instead; with one event fewer, 255 still fits.
  tooMany.events.assign(256, EventBatch::SubEvent{0xFE, 0, {}});
  EXPECT_EQ(packetError([&] { (void)tooMany.serialize(); }), PacketError::invalidPayload);
  tooMany.events.pop_back();
  EXPECT_EQ(tooMany.serialize()[0], 255);

  const auto max = std::numeric_limits<std::uint64_t>::max();
  // The base is one below the largest 64-bit value. Offset 2 would wrap round to 0 and is refused,
  // while offset 1 lands exactly on the maximum and is kept. Reading the bytes succeeds in both
  // cases; the check comes when toInputEvents forms the absolute times.
  const auto late = EventBatch::deserialize(concat(bytes({1, 0, 0, 0x12, 0, 2}), bytes({0, 0, 0, 0})), max - 1);
  EXPECT_EQ(packetError([&] { (void)late.toInputEvents(); }), PacketError::invalidPayload);
  const auto edge = EventBatch::deserialize(concat(bytes({1, 0, 0, 0x12, 0, 1}), bytes({0, 0, 0, 0})), max - 1);
  EXPECT_EQ(edge.toInputEvents()[0].timestamp(), max);
}
