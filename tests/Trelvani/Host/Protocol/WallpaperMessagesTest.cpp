// Wallpaper contents, chunks, the assembler and the sync plan.
#include <gtest/gtest.h>

#include "Trelvani/Host/Protocol/WallpaperMessages.h"
#include "Trelvani/Protocol/WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;
using Kind = WallpaperContent::Kind;
using Result = WallpaperAssembler::Result;

namespace {
// Fixed id, so the key strings in the sync test below can be written out as literals.
const UUID kMachine = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// 64-bit FNV-1a: xor the byte in first, then multiply, with unsigned overflow wrapping modulo
// 2^64. It is written out here so that expected hashes do not come from the code under test.
std::uint64_t referenceFnv(const Bytes& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (auto b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The first three bytes become the JPEG start marker FF D8 FF when there is room. Smaller sizes
// hold only the fill, which the size 0 case relies on.
WallpaperContent jpeg(std::size_t size, std::uint8_t fill = 7) {
  Bytes data(size, fill);
  if (size >= 3) data[0] = 0xFF, data[1] = 0xD8, data[2] = 0xFF;
  return {Kind::jpeg, data, true};
}
}  // namespace

TEST(WallpaperContent, HashColourAndJpegShape) {
  // The hash covers the kind, the flag and then the data. Here that is 00 00 with no data; the
  // colour below gives 02 01 followed by 01 02 03.
  EXPECT_EQ(WallpaperContent::none(false).hash, referenceFnv({0, 0}));
  const auto c = WallpaperContent::color(1, 2, 3, true);
  EXPECT_EQ(c.data, bytes({1, 2, 3}));
  EXPECT_EQ(c.hash, referenceFnv({2, 1, 1, 2, 3}));
  const auto chunks = WallpaperChunkMessage::chunks(c, kMachine, 2);
  ASSERT_EQ(chunks.size(), 1u);
  // 36 header bytes plus three colour bytes.
  EXPECT_EQ(chunks[0].encoded().size(), 39u);
  EXPECT_TRUE(jpeg(4).isPlausibleJPEG());
  // Three bytes hold the whole marker and still fail, so a plausible JPEG needs at least four. The
  // next case has four good bytes but the wrong kind.
  EXPECT_FALSE(jpeg(3).isPlausibleJPEG());
  EXPECT_FALSE((WallpaperContent{Kind::color, {0xFF, 0xD8, 0xFF, 0}, false}).isPlausibleJPEG());
}

TEST(WallpaperChunks, CuttingAndRoundTrip) {
  // A chunk carries up to 4000 bytes and a picture up to 16 chunks: 16 * 4000 = 64000. One byte
  // more gives no chunks at all rather than a cut picture. Empty data still gives one chunk, with
  // zero bytes.
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
      {64'000, std::vector<std::size_t>(16, 4000)}, {64'001, {}}, {4'001, {4000, 1}}, {0, {0}}};
  for (const auto& [size, pieces] : cases) {
    const auto chunks = WallpaperChunkMessage::chunks(jpeg(size), kMachine, 1);
    ASSERT_EQ(chunks.size(), pieces.size()) << size;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].data.size(), pieces[i]);
      EXPECT_EQ(chunks[i].index, i);
      EXPECT_EQ(chunks[i].count, pieces.size());
      EXPECT_EQ(WallpaperChunkMessage::decode(chunks[i].encoded()), chunks[i]);
    }
  }
  const auto chunk = WallpaperChunkMessage::chunks(jpeg(10), kMachine, 3)[0];
  const auto packet = toEventPacket(chunk, 55);
  EXPECT_EQ(packet.eventType, 0x46);
  EXPECT_EQ(toWallpaperChunkMessage(packet), chunk);
  // Without a second argument the timestamp must be a current count in milliseconds; a count in
  // seconds would fall far below this bound.
  EXPECT_GT(toEventPacket(chunk).timestamp, 1'700'000'000'000u);
  // The payload is valid, so only the event type can cause this error. The next case turns it
  // round: right type, but 35 bytes, one short of the header.
  EXPECT_EQ(packetError([&] { toWallpaperChunkMessage(EventPacket{0x45, 1, packet.payload}); }),
            PacketError::unknownEventType);
  EXPECT_EQ(packetError([&] { toWallpaperChunkMessage(EventPacket{0x46, 1, Bytes(35)}); }), PacketError::invalidPayload);
}

TEST(WallpaperChunks, DecodeRefusals) {
  const auto good = WallpaperChunkMessage::chunks(jpeg(10), kMachine, 1)[0].encoded();
  // Works on a copy, so each refused case differs from a valid chunk in one byte. An empty b
  // stands for the good chunk.
  auto with = [&](std::size_t at, int v, Bytes b = {}) {
    if (b.empty()) b = good;
    b[at] = static_cast<std::uint8_t>(v);
    return b;
  };
  const auto none = WallpaperChunkMessage::chunks(WallpaperContent::none(false), kMachine, 1)[0].encoded();
  const auto color = WallpaperChunkMessage::chunks(WallpaperContent::color(1, 2, 3, false), kMachine, 1)[0].encoded();
  Bytes tooMuch = good;
  // One data byte over the limit of 4000, behind an unchanged header.
  tooMuch.resize(36 + 4001, 0);
  // The good chunk has index 0 and count 1. Indices start at 0, so index 1 with count 1 is already
  // out of range. The last two cases show that the kind fixes the data length: none takes 0 bytes,
  // a colour exactly 3.
  const std::vector<std::pair<const char*, Bytes>> refused = {
      {"35 bytes", Bytes(good.begin(), good.begin() + 35)},
      {"version 2", with(0, 2)},
      {"kind 3", with(1, 3)},
      {"count 0", with(34, 0)},
      {"count 17", with(34, 17)},
      {"index = count", with(32, 1)},
      {"4001 data bytes", tooMuch},
      {"none with data", concat(none, {1})},
      {"color with 4 bytes", concat(color, {4})},
  };
  for (const auto& [what, b] : refused) EXPECT_EQ(WallpaperChunkMessage::decode(b), std::nullopt) << what;
  // A flag byte of 3 is not refused, and it still reads as primary.
  const auto primary = WallpaperChunkMessage::decode(with(2, 3));
  ASSERT_TRUE(primary);
  EXPECT_TRUE(primary->isPrimary);
}

TEST(WallpaperAssembler, OrderRestartsHashAndLimits) {
  const auto content = jpeg(9'000);
  auto chunks = WallpaperChunkMessage::chunks(content, kMachine, 1);
  ASSERT_EQ(chunks.size(), 3u);
  WallpaperAssembler a;
  // 9000 bytes make pieces of 4000, 4000 and 1000. They arrive as 2, 0, 1: what completes the
  // picture is the last missing piece, not the last index. Completion also removes the record.
  EXPECT_EQ(a.add(chunks[2], "peer"), Result::incomplete());
  EXPECT_EQ(a.add(chunks[0], "peer"), Result::incomplete());
  EXPECT_EQ(a.add(chunks[1], "peer"), Result::complete(content));
  EXPECT_TRUE(a.pending().empty());

  // A different count restarts the record.
  auto other = chunks[0];
  other.count = 4;
  a.add(other, "peer");
  // The record was opened with count 4 and this piece says 3, so the piece held so far is dropped.
  // One part remains, not two.
  a.add(chunks[1], "peer");
  EXPECT_EQ(a.pending().begin()->second.parts.size(), 1u);
  a.drop("peer");
  EXPECT_TRUE(a.pending().empty());

  auto corrupt = chunks;
  // One flipped bit in the middle piece, which is added last. The set is then complete, but the
  // hash over the joined data no longer fits, and the record goes away with the rejection.
  corrupt[1].data[5] ^= 1;
  for (const auto& c : {corrupt[0], corrupt[2]}) a.add(c, "peer");
  EXPECT_EQ(a.add(corrupt[1], "peer"), Result::rejected("hash"));
  EXPECT_TRUE(a.pending().empty());

  // Each display number opens its own record, and one piece of three keeps it pending. 64 records
  // fit. A second piece for display 5 joins its record and leaves the count alone, while display
  // 99 would be the 65th: all old records go and only the new one stays.
  for (std::uint32_t d = 0; d < 64; ++d) a.add(WallpaperChunkMessage::chunks(content, kMachine, d)[0], "peer");
  EXPECT_EQ(a.pending().size(), 64u);
  a.add(WallpaperChunkMessage::chunks(content, kMachine, 5)[1], "peer");
  EXPECT_EQ(a.pending().size(), 64u);
  a.add(WallpaperChunkMessage::chunks(content, kMachine, 99)[0], "peer");
  EXPECT_EQ(a.pending().size(), 1u);
}

TEST(WallpaperSync, KeysAndPlan) {
  EXPECT_EQ(WallpaperSync::key(kMachine, 2), "6F9619FF-8B86-D011-B42D-00C04FC964FF/2");
  const auto pair = std::make_optional(std::make_pair(kMachine, std::uint32_t(2)));
  EXPECT_EQ(WallpaperSync::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF/2"), pair);
  // A doubled slash is tolerated, so text read back through parse and key need not come out the
  // same.
  EXPECT_EQ(WallpaperSync::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF//2"), pair);
  // The number must fit 32 bits without a sign: 4294967296 is 2^32, one past the largest value.
  for (const char* bad : {"kein-uuid/2", "6F9619FF-8B86-D011-B42D-00C04FC964FF/-1",
                          "6F9619FF-8B86-D011-B42D-00C04FC964FF/2/3", "6F9619FF-8B86-D011-B42D-00C04FC964FF/4294967296"})
    EXPECT_EQ(WallpaperSync::parse(bad), std::nullopt) << bad;

  WallpaperContent a(Kind::color, {1, 1, 1}, false), b(Kind::color, {2, 2, 2}, false);
  // Hashes set by hand, to show that the plan compares these numbers with the second map.
  a.hash = 5;
  b.hash = 7;
  // A has hash 5 on both sides and is skipped. B is missing from the second map and is sent. C
  // stands only in the second map and is removed.
  const auto p = WallpaperSync::plan({{"A", a}, {"B", b}}, {{"A", 5}, {"C", 9}});
  EXPECT_EQ(p.send, (std::vector<std::pair<std::string, WallpaperContent>>{{"B", b}}));
  EXPECT_EQ(p.remove, std::vector<std::string>{"C"});
}
