/*
 * Checks the translation between input events and event packets in both directions. The layout
 * table fixes exact bytes and reads them back; the other tests cover float bits, packets that are
 * wrapped instead of decoded, cutting of key text, and the line between odd values that are
 * accepted and those that throw. Sizes are refused on writing as well as on reading, with
 * different error codes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "Trelvani/Protocol/InputEventCodec.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;
using E = InputEvent;

TEST(InputEventCodec, PayloadLayouts) {
  struct Case {
    InputEvent event;
    std::uint8_t type;
    Bytes payload;
    std::uint64_t timestamp;
  };
  // A key event changes type when it has text: 0x10 without, 0x13 with. An empty string still
  // counts as text, so the KeyUp becomes 0x14 with length 0. Numbers are low byte first, so a
  // scroll of -1 is FF FF. The last three events hold no timestamp and are sent with 0.
  const Case cases[] = {
      {E::MouseMove{1.0f, -2.0f, 9}, 0x01, bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}), 9},
      {E::MouseDown{MouseButton::right, 1.0f, 0, 9}, 0x02, bytes({1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}), 9},
      {E::Scroll{-1, 2, 9}, 0x05, bytes({0xFF, 0xFF, 0x02, 0x00}), 9},
      {E::KeyDown{0x24, EventFlags::shift, std::nullopt, 9}, 0x10, bytes({0x24, 0, 1, 0, 0, 0}), 9},
      {E::KeyDown{0x24, {}, std::string("a"), 9}, 0x13, bytes({0x24, 0, 0, 0, 0, 0, 1, 'a'}), 9},
      {E::KeyUp{0x24, {}, std::string(), 9}, 0x14, bytes({0x24, 0, 0, 0, 0, 0, 0}), 9},
      {E::SystemKey{7, true, false, EventFlags::command, 9}, 0x15, bytes({7, 1, 0, 0, 8, 0, 0, 0}), 9},
      {E::TransferFocus{Edge::bottom, 1.0f}, 0xFD, bytes({3, 0, 0, 0x80, 0x3F}), 0},
      {E::Ping{}, 0xFE, {}, 0},
      {E::Pong{}, 0xFF, {}, 0},
  };
  for (const auto& c : cases) {
    const auto p = toEventPacket(c.event);
    EXPECT_EQ(p.eventType, c.type);
    EXPECT_EQ(p.payload, c.payload) << int(c.type);
    EXPECT_EQ(p.timestamp, c.timestamp) << int(c.type);
    EXPECT_EQ(toInputEvent(p), c.event) << int(c.type);
  }
}

TEST(InputEventCodec, RoundTripKeepsBitsAndWrapsControlPackets) {
  const float values[] = {-0.0f, 0.1f, 1e-38f, 123456.789f};
  for (float v : values) {
    const auto back = toInputEvent(toEventPacket(E::MouseMove{v, -v, 5}));
    // Compares bits because -0.0f equals 0.0f, so a lost sign would pass an ordinary comparison.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.as<E::MouseMove>()->x), std::bit_cast<std::uint32_t>(v));
  }
  // A packet of type 0x40 is not taken apart. It travels whole inside FocusProtocol and comes out
  // identical, timestamp included.
  const EventPacket fleet{0x40, 77, text("{}")};
  EXPECT_EQ(toInputEvent(fleet), InputEvent(E::FocusProtocol{fleet}));
  EXPECT_EQ(toEventPacket(E::FocusProtocol{fleet}), fleet);
  const E::ZoomGesture zoom{{9, 8, 7}, 3};
  EXPECT_EQ(toInputEvent(toEventPacket(zoom)), InputEvent(zoom));
}

TEST(InputEventCodec, KeyTextIsCutAtACharacterBoundary) {
  const std::string ascii(300, 'x');
  auto p = toEventPacket(E::KeyDown{1, {}, ascii, 1});
  // Byte 6 is the text length, after two bytes of key code and four of flags. One byte can count
  // to 255, which sets the limit.
  EXPECT_EQ(p.payload[6], 255);
  EXPECT_EQ(toInputEvent(p).as<E::KeyDown>()->character, std::string(255, 'x'));

  // 254 ASCII bytes and a two-byte letter: a byte cut would split it.
  const std::string split = std::string(254, 'x') + "\xC3\xA9" + "y";
  p = toEventPacket(E::KeyUp{1, {}, split, 1});
  EXPECT_EQ(p.payload[6], 254);
  EXPECT_EQ(toInputEvent(p).as<E::KeyUp>()->character, std::string(254, 'x'));

  // Text that is not valid UTF-8 is refused on writing, not repaired or cut, so no packet is
  // produced that the reader would reject.
  EXPECT_EQ(packetError([] { (void)toEventPacket(E::KeyDown{1, {}, std::string("\xC3"), 1}); }),
            PacketError::invalidPayload);
}

TEST(InputEventCodec, ReaderToleranceAndRefusals) {
  struct Case {
    const char* name;
    EventPacket packet;
    std::optional<InputEvent> expected;  // nothing: refused
    std::optional<PacketError::Code> error;
  };
  const auto nan = std::bit_cast<std::array<std::uint8_t, 4>>(std::numeric_limits<float>::quiet_NaN());
  const auto inf = std::bit_cast<std::array<std::uint8_t, 4>>(std::numeric_limits<float>::infinity());
  // An unknown button reads as left and a down byte of 2 as pressed, but an unknown edge is
  // refused. Unused and extra bytes are ignored, such as the 9 in the system key. Coordinates that
  // are NaN or infinite throw. Accepted cases leave the error out.
  const Case cases[] = {
      {"button 9 reads left", {0x02, 1, bytes({9, 0, 0, 0, 0, 0, 0, 0, 0})}, E::MouseDown{MouseButton::left, 0, 0, 1}},
      {"down byte 2", {0x15, 1, bytes({5, 2, 0, 9, 0, 0, 0, 0})}, E::SystemKey{5, true, false, {}, 1}},
      {"edge 3", {0xFD, 1, bytes({3, 0, 0, 0, 0})}, E::TransferFocus{Edge::bottom, 0}},
      {"ping with payload", {0xFE, 5, bytes({1, 2})}, E::Ping{}},
      {"extra bytes", {0x05, 1, bytes({1, 0, 2, 0, 9, 9})}, E::Scroll{1, 2, 1}},
      {"edge 4", {0xFD, 1, bytes({4, 0, 0, 0, 0})}, std::nullopt, PacketError::invalidPayload},
      {"short move", {0x01, 1, Bytes(7, 0)}, std::nullopt, PacketError::invalidPayload},
      {"short key", {0x10, 1, Bytes(5, 0)}, std::nullopt, PacketError::invalidPayload},
      {"text longer than payload", {0x13, 1, bytes({0, 0, 0, 0, 0, 0, 2, 'a'})}, std::nullopt,
       PacketError::invalidPayload},
      {"text not UTF-8", {0x13, 1, bytes({0, 0, 0, 0, 0, 0, 1, 0xC3})}, std::nullopt, PacketError::invalidPayload},
      {"empty zoom", {0x16, 1, {}}, std::nullopt, PacketError::invalidPayload},
      {"NaN move", {0x01, 1, concat(Bytes(nan.begin(), nan.end()), Bytes(4, 0))}, std::nullopt,
       PacketError::invalidPayload},
      {"infinite drag", {0x04, 1, concat(bytes({0, 0, 0, 0, 0}), Bytes(inf.begin(), inf.end()))}, std::nullopt,
       PacketError::invalidPayload},
      {"event batch", {0x20, 1, {}}, std::nullopt, PacketError::unknownEventType},
      {"type 0", {0x00, 1, {}}, std::nullopt, PacketError::unknownEventType},
      {"type 0xA0", {0xA0, 1, {}}, std::nullopt, PacketError::unknownEventType},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(toInputEvent(c.packet), *c.expected) << c.name;
    } else {
      EXPECT_EQ(packetError([&] { toInputEvent(c.packet); }), c.error) << c.name;
    }
  }
  // Just outside both ends of the allowed range: nothing at all, and one byte above the maximum.
  // An empty zoom gives invalidPayloadSize here but invalidPayload when read.
  for (std::size_t size : {std::size_t{0}, EventPacket::maxPayloadSize + 1})
    EXPECT_EQ(packetError([&] { (void)toEventPacket(E::ZoomGesture{Bytes(size, 1), 1}); }),
              PacketError::invalidPayloadSize);
}
