/*
 * Checks the packet format and the framer that cuts packets out of a byte stream. Expected bytes
 * are mostly put together by hand, so that serializing is compared with something other than
 * itself. The framer takes bytes in pieces of any size, hands out whole packets and skips what
 * cannot start one, counting the bytes dropped and the resynchronisations. It leaves the version
 * to the parser, so a packet can pass the framer and still be refused by deserialize.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

namespace {
// Builds the 16 header bytes: two of magic, version, type, then length, reserved and timestamp
// with the high byte first. A length of 4119 (0x1017) becomes 0x10, 0x17. No payload is added, so
// a caller can claim a length that the bytes do not back up.
Bytes header(std::uint8_t version, std::uint8_t type, std::uint16_t length, std::uint16_t reserved = 0,
             std::uint64_t timestamp = 0) {
  Bytes b{0x54, 0x51, version, type, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(reserved >> 8), static_cast<std::uint8_t>(reserved)};
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(timestamp >> (8 * i)));
  return b;
}

Bytes wire(std::uint8_t type, Bytes payload, std::uint64_t ts = 0) {
  return EventPacket{type, ts, std::move(payload)}.serialize();
}
}  // namespace

TEST(EventPacket, HeaderLayoutAndRoundTrip) {
  const EventPacket p{0x05, 0x0102030405060708ull, bytes({0xFF, 0xFF, 0x02, 0x00})};
  const Bytes w = p.serialize();
  EXPECT_EQ(w, concat(header(3, 0x05, 4, 0, 0x0102030405060708ull), p.payload));
  EXPECT_EQ(EventPacket::deserialize(w), p);
  // Bytes after the packet are ignored; reserved bytes may hold anything.
  Bytes noisy = concat(header(3, 0x05, 4, 0xBEEF, 7), concat(p.payload, bytes({1, 2, 3})));
  EXPECT_EQ(EventPacket::deserialize(noisy), (EventPacket{0x05, 7, p.payload}));
  // An empty payload.
  EXPECT_EQ(EventPacket::deserialize(header(3, 0xFE, 0)).payload.size(), 0u);
}

TEST(EventPacket, DeserializeRefusesEachDefectWithItsError) {
  struct Case {
    const char* name;
    Bytes input;
    PacketError::Code expected;
  };
  Bytes badMagic = header(3, 1, 0);
  badMagic[1] = 0x52;
  // Each input has one defect: 15 bytes is one short of a header, and the last case claims 8
  // payload bytes but carries 7.
  const Case cases[] = {
      {"15 bytes", Bytes(15, 0x54), PacketError::invalidPacketSize},
      {"magic", badMagic, PacketError::invalidMagicNumber},
      {"version 2", header(2, 1, 0), PacketError::unsupportedVersion},
      {"short payload", concat(header(3, 1, 8), Bytes(7, 0)), PacketError::invalidPayloadSize},
  };
  for (const auto& c : cases)
    EXPECT_EQ(packetError([&] { EventPacket::deserialize(c.input); }), c.expected) << c.name;
  EXPECT_EQ(PacketError(PacketError::invalidPayload).errorDescription(), "Invalid payload data");
}

TEST(EventPacket, SerializeRefusesPayloadBeyondTheLengthField) {
  // 65536 does not fit the 16-bit length and would be written as 0, so it must be refused.
  // Serializing goes up to 65535, well beyond the payload size the framer accepts.
  EventPacket p{0x16, 0, Bytes(65536, 1)};
  EXPECT_EQ(packetError([&] { (void)p.serialize(); }), PacketError::invalidPayloadSize);
  p.payload.resize(65535);
  EXPECT_EQ(p.serialize().size(), 16u + 65535u);
}

TEST(EventPacket, JsonFormUsesBase64) {
  const EventPacket p{0xF6, 1234, bytes({0, 1, 2, 0xFF})};
  const auto j = toJson(p);
  // The keys come out in alphabetical order because nlohmann's default object is a sorted map. The
  // type 0xF6 is written as the number 246.
  EXPECT_EQ(j.dump(), R"({"eventType":246,"payload":"AAEC/w==","timestamp":1234})");
  EXPECT_EQ(eventPacketFromJson(j), p);
  // A single base64 character carries only six bits, too few for a byte.
  EXPECT_THROW(eventPacketFromJson(nlohmann::json::parse(R"({"eventType":246,"timestamp":1,"payload":"A"})")),
               DecodingError);
  // 256 is one more than the type byte holds; it must be refused, not wrapped to 0.
  EXPECT_THROW(eventPacketFromJson(nlohmann::json::parse(R"({"eventType":256,"timestamp":1,"payload":""})")),
               DecodingError);
}

TEST(EventPacket, StreamOnlyKinds) {
  // Together the two lists pin the edges of the ranges: 0x31 and 0x3F are in while 0x30 and 0x40
  // are out, 0x46 is in and 0x45 out, 0x9F is in and 0xA0 out.
  for (int t : {0x15, 0x16, 0x31, 0x3F, 0x46, 0x50, 0x60, 0x9F}) EXPECT_TRUE(EventPacket::isTCPOnly(t)) << t;
  for (int t : {0x01, 0x04, 0x30, 0x40, 0x45, 0xA0, 0xF0, 0xFF}) EXPECT_FALSE(EventPacket::isTCPOnly(t)) << t;
}

// What a client takes from a datagram is narrower than what a sender may
// send as one: no stream-only kind ever passes, and of the rest only moves.
TEST(EventPacket, OnlyPointerMovesAndDragsAreTakenFromDatagrams) {
  // The counter is an int because a one-byte counter would wrap from 255 to 0 and never end the
  // loop.
  for (int t = 0; t <= 0xFF; ++t) {
    const auto typ = static_cast<std::uint8_t>(t);
    EXPECT_EQ(EventPacket::takenFromDatagram(typ), t == 0x01 || t == 0x04) << t;
    if (EventPacket::isTCPOnly(typ)) {
      EXPECT_FALSE(EventPacket::takenFromDatagram(typ)) << t;
    }
  }
}

TEST(PacketFramer, WaitsForWholePacketsAcrossAppends) {
  PacketFramer f;
  // The packets take 16 + 8 = 24 and 16 bytes, so the loop below expects them at i = 23 and i = 39
  // and nothing in between.
  const Bytes a = wire(0x01, Bytes(8, 7), 11), b = wire(0xFE, {}, 0);
  const Bytes both = concat(a, b);
  // 15 bytes of anything: nothing returned, nothing discarded.
  f.append(Bytes(both.begin(), both.begin() + 15));
  EXPECT_FALSE(f.nextPacket());
  EXPECT_EQ(f.bufferedByteCount(), 15u);
  for (std::size_t i = 15; i < both.size(); ++i) {
    f.append(Bytes{both[i]});
    auto got = f.nextPacket();
    if (i + 1 == a.size()) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, a);
    } else if (i + 1 == both.size()) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, b);
    } else {
      EXPECT_FALSE(got) << i;
    }
  }
  EXPECT_EQ(f.bufferedByteCount(), 0u);
  EXPECT_EQ(f.droppedByteCount(), 0u);
}

TEST(PacketFramer, ResynchronisesOverGarbage) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<Bytes> packets;
    std::size_t dropped, resyncs, left;
  };
  const Bytes good = wire(0x05, bytes({1, 2, 3, 4}), 9);
  // One more than the largest accepted payload of 4118, with only the header present. The framer
  // must reject the length at once instead of waiting for 4119 bytes.
  Bytes oversize = header(3, 0x01, 4119);
  // A run of garbage counts as one resynchronisation, however many bytes it drops. In the lone T
  // case the first 0x54 is followed by another and the second by 0x00, so neither starts a packet
  // and all 3 bytes go.
  const Case cases[] = {
      {"garbage before a packet", concat(Bytes(5, 0xAA), good), {good}, 5, 1, 0},
      {"no magic at all", Bytes(40, 0x00), {}, 40, 1, 0},
      {"lone T then packet", concat(bytes({0x54, 0x54, 0x00}), good), {good}, 3, 1, 0},
      // One byte for the oversize length, then the scan finds the packet
      // behind the 15 remaining header bytes.
      {"oversize length", concat(oversize, good), {good}, 16, 1, 0},
      {"wrong version passes", concat(header(2, 0x01, 0), good),
       {header(2, 0x01, 0), good}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    PacketFramer f;
    f.append(c.input);
    std::vector<Bytes> got;
    while (auto p = f.nextPacket()) got.push_back(*p);
    EXPECT_EQ(got, c.packets) << c.name;
    EXPECT_EQ(f.droppedByteCount(), c.dropped) << c.name;
    EXPECT_EQ(f.resyncCount(), c.resyncs) << c.name;
    EXPECT_EQ(f.bufferedByteCount(), c.left) << c.name;
  }
  // The version-2 packet is cut out whole and refused by the parser.
  EXPECT_EQ(packetError([&] { EventPacket::deserialize(header(2, 0x01, 0)); }), PacketError::unsupportedVersion);
}

TEST(PacketFramer, MagicSplitAcrossReads) {
  PacketFramer f;
  const Bytes good = wire(0x12, bytes({1, 0, 0, 0}), 3);
  // The final 0x54 may be the first half of a magic number, so it stays buffered while the 20
  // bytes before it are dropped.
  f.append(concat(Bytes(20, 0x11), bytes({0x54})));
  EXPECT_FALSE(f.nextPacket());
  EXPECT_EQ(f.droppedByteCount(), 20u);
  EXPECT_EQ(f.bufferedByteCount(), 1u);
  // The first byte of the packet is left out because the 0x54 already buffered takes its place.
  f.append(Bytes(good.begin() + 1, good.end()));
  auto p = f.nextPacket();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, good);
}

TEST(PacketFramer, LargestPayloadIsAcceptedAndResetKeepsCounters) {
  PacketFramer f;
  const Bytes big = wire(0x30, Bytes(EventPacket::maxPayloadSize, 0x42));
  // All but the last byte: a payload of exactly the maximum size must be waited for, not treated
  // as garbage.
  f.append(Bytes(big.begin(), big.end() - 1));
  EXPECT_FALSE(f.nextPacket());
  f.append(Bytes{big.back()});
  EXPECT_EQ(f.nextPacket(), big);

  f.append(Bytes(30, 0x01));
  EXPECT_FALSE(f.nextPacket());
  // These 3 bytes are still buffered when reset discards them, and they do not count as dropped:
  // the total stays 30, not 33.
  f.append(Bytes(3, 0x01));
  f.reset();
  EXPECT_EQ(f.bufferedByteCount(), 0u);
  EXPECT_EQ(f.droppedByteCount(), 30u);
  EXPECT_EQ(f.resyncCount(), 1u);
}
