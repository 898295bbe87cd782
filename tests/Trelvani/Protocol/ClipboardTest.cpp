/*
 * Checks clipboard transfers from splitting to reassembly. Content is cut into chunks of at most
 * 4096 bytes, each chunk travels as the payload of an event packet, and the reassembler joins
 * chunks by session id once all have arrived. The reassembler tests pass the time in by hand, so
 * expiry and eviction follow from the arguments and not from a clock. State builds up from call to
 * call within each of these tests, so the order of the accept calls matters.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Trelvani/Protocol/ClipboardReassembler.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;
using namespace std::chrono_literals;
using Type = ClipboardContentType;

namespace {
// Byte i holds i mod 256, since the counter is one byte wide: byte 255 is 255 and byte 256 is 0
// again.
Bytes content(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), std::uint8_t{0});
  return b;
}

// The last flag is derived from the position: 2 of 3 gives true, while the out-of-range 3 of 3
// gives false.
ClipboardChunk chunk(const UUID& id, std::uint16_t seq, std::uint16_t total, Bytes data = {1},
                     Type type = Type::utf8PlainText) {
  return ClipboardChunk{id, seq, total, type, seq + 1 == total, std::move(data)};
}
}  // namespace

TEST(ClipboardChunk, Splitting) {
  const UUID id = UUID::random();
  struct Case {
    std::size_t size;
    std::optional<std::size_t> count;
    std::size_t lastSize;
  };
  // 4097 bytes split into 4096 + 1. The upper limit is 64 chunks, 64 * 4096 = 262144; one byte
  // more, or no content, yields no chunks at all.
  const Case cases[] = {{1, 1, 1}, {4096, 1, 4096}, {4097, 2, 1}, {262144, 64, 4096}, {262145, std::nullopt, 0},
                        {0, std::nullopt, 0}};
  for (const auto& c : cases) {
    const auto chunks = ClipboardChunk::chunks(content(c.size), Type::html, id);
    ASSERT_EQ(chunks.has_value(), c.count.has_value()) << c.size;
    if (!chunks) continue;
    ASSERT_EQ(chunks->size(), *c.count);
    for (std::size_t i = 0; i < chunks->size(); ++i) {
      EXPECT_EQ((*chunks)[i].seq, i);
      EXPECT_EQ((*chunks)[i].total, *c.count);
      EXPECT_EQ((*chunks)[i].isLast, i + 1 == chunks->size());
      EXPECT_EQ((*chunks)[i].type, Type::html);
    }
    EXPECT_EQ(chunks->back().data.size(), c.lastSize);
  }
}

TEST(ClipboardChunk, WireFormAndRefusals) {
  const UUID id = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
  const ClipboardChunk c{id, 2, 3, Type::rtf, false, bytes({9, 8})};
  const auto p = toEventPacket(c, 55);
  EXPECT_EQ(p.eventType, 0x30);
  EXPECT_EQ(p.timestamp, 55u);
  // After the 16 id bytes come seq and total with the low byte first (2, 0 and 3, 0), then the
  // type, the flags and the data.
  EXPECT_EQ(p.payload, concat(Bytes(id.bytes().begin(), id.bytes().end()), bytes({2, 0, 3, 0, 1, 0, 9, 8})));
  EXPECT_EQ(toClipboardChunk(p), c);

  // 16 + 2 + 2 + 1 + 1 = 22 bytes is the chunk header alone: valid with empty data, while 21 bytes
  // are refused below.
  auto head = Bytes(p.payload.begin(), p.payload.begin() + 22);
  EXPECT_TRUE(toClipboardChunk({0x30, 0, head}).data.empty());
  // Only the lowest flag bit marks the last chunk: 2 leaves it clear, 3 sets it.
  for (std::uint8_t flag : {2, 3}) {
    head[21] = flag;
    EXPECT_EQ(toClipboardChunk({0x30, 0, head}).isLast, flag == 3);
  }
  auto badType = head;
  badType[20] = 8;
  EXPECT_EQ(packetError([&] { toClipboardChunk({0x30, 0, badType}); }), PacketError::invalidPayload);
  EXPECT_EQ(packetError([&] { toClipboardChunk({0x30, 0, Bytes(21, 0)}); }), PacketError::invalidPayload);
  EXPECT_EQ(packetError([&] { toClipboardChunk({0x30, 0, concat(head, Bytes(4097, 0))}); }),
            PacketError::invalidPayload);
  EXPECT_EQ(packetError([&] { toClipboardChunk({0x31, 0, head}); }), PacketError::unknownEventType);
  // A full chunk fills a packet exactly: 22 header bytes + 4096 data bytes = 4118.
  EXPECT_EQ(toEventPacket(chunk(id, 0, 1, Bytes(4096, 0)), 0).payload.size(), EventPacket::maxPayloadSize);
  EXPECT_TRUE(isTextChannelEligible(Type::fileRefs));
  EXPECT_FALSE(isTextChannelEligible(Type::png));
  EXPECT_EQ(description(Type::fileRefs), "files");
}

TEST(ClipboardReassembler, CompletesInAnyOrderOnce) {
  ClipboardReassembler r;
  const UUID id = UUID::random();
  // 12278 bytes, so the chunks hold 4096, 4096 and 4086 bytes.
  const Bytes whole = content(3 * 4096 - 10);
  auto chunks = *ClipboardChunk::chunks(whole, Type::utf8PlainText, id);
  EXPECT_FALSE(r.accept(chunks[2], 100, 0s));
  EXPECT_FALSE(r.accept(chunks[2], 200, 1s));  // a repeat adds nothing
  EXPECT_FALSE(r.accept(chunks[0], 300, 1s));
  const auto done = r.accept(chunks[1], 400, 2s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->payload, whole);
  // The time is that of the first chunk to arrive, here seq 2, not of seq 0 (300) or of the
  // completing chunk (400).
  EXPECT_EQ(done->timestamp, 100u);
  EXPECT_EQ(done->sessionId, id);
  EXPECT_EQ(r.pendingSessionCount(), 0u);
}

TEST(ClipboardReassembler, RefusalsAndDiscards) {
  const UUID id = UUID::random(), other = UUID::random();
  ClipboardReassembler r;
  EXPECT_FALSE(r.accept(chunk(id, 0, 3), 1, 0s));
  // Malformed chunks do not touch the open transfer.
  EXPECT_FALSE(r.accept(chunk(id, 0, 65), 1, 0s));
  EXPECT_FALSE(r.accept(chunk(id, 3, 3), 1, 0s));
  EXPECT_FALSE(r.accept(chunk(id, 0, 0), 1, 0s));
  EXPECT_FALSE(r.accept(chunk(id, 1, 3, Bytes(4097, 0)), 1, 0s));
  EXPECT_EQ(r.pendingSessionCount(), 1u);
  // Another total discards the partial transfer; the next chunk starts anew.
  EXPECT_FALSE(r.accept(chunk(id, 1, 2), 1, 0s));
  EXPECT_EQ(r.pendingSessionCount(), 0u);
  EXPECT_FALSE(r.accept(chunk(id, 1, 3), 1, 0s));
  EXPECT_FALSE(r.accept(chunk(id, 0, 3, {1}, Type::rtf), 1, 0s));  // another type
  EXPECT_EQ(r.pendingSessionCount(), 0u);
  // A single-chunk transfer under an open id replaces it at once.
  EXPECT_FALSE(r.accept(chunk(other, 0, 2), 1, 0s));
  // The total differs from the open transfer's here too, but this chunk is complete in itself, so
  // it is delivered and not just discarded.
  const auto single = r.accept(chunk(other, 0, 1, bytes({7})), 9, 0s);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->payload, bytes({7}));
  EXPECT_EQ(single->timestamp, 9u);
  EXPECT_EQ(r.pendingSessionCount(), 0u);
}

TEST(ClipboardReassembler, ExpiryAndEviction) {
  ClipboardReassembler r;
  const UUID id = UUID::random();
  EXPECT_FALSE(r.accept(chunk(id, 0, 2, bytes({1})), 1, 0s));
  // 5 s after the first chunk the old parts are gone: this starts again.
  EXPECT_FALSE(r.accept(chunk(id, 1, 2, bytes({2})), 1, 5s));
  EXPECT_EQ(r.pendingSessionCount(), 1u);
  // Age counts from the restart at 5 s, so this chunk is in time. The payload starts with 3, not
  // with the 1 from the expired attempt.
  const auto done = r.accept(chunk(id, 0, 2, bytes({3})), 1, 6s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->payload, bytes({3, 2}));

  std::vector<UUID> ids;
  // Starting 1 ms apart makes ids[0] clearly the oldest when the fifth transfer exceeds the four
  // that are kept.
  for (int i = 0; i < 5; ++i) {
    ids.push_back(UUID::random());
    EXPECT_FALSE(r.accept(chunk(ids.back(), 0, 2), 1, std::chrono::milliseconds(6000 + i)));
  }
  EXPECT_EQ(r.pendingSessionCount(), 4u);
  // The first transfer was evicted: its second chunk opens a new session.
  EXPECT_FALSE(r.accept(chunk(ids[0], 1, 2), 1, 6010ms));
  // Reopening ids[0] needs a place among the four again, so the newest transfer is the one checked
  // for having kept its first chunk.
  EXPECT_TRUE(r.accept(chunk(ids[4], 1, 2), 1, 6010ms));
  r.purgeExpired(20s);
  EXPECT_EQ(r.pendingSessionCount(), 0u);
}
