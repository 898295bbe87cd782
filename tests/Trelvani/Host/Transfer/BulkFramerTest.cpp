// The bulk frame codec: the header layout, limits, credit and abort frames,
// and the incremental reader with its sticky errors.
#include <gtest/gtest.h>

#include "Trelvani/Host/Transfer/BulkFramer.h"

using namespace Trelvani;

namespace {

using Bytes = std::vector<std::uint8_t>;
using E = BulkFramerError;

// The fields take values whose bytes differ by position, so the expected wire bytes show the byte
// order: 258 is 0x0102 and is expected as 02 01, low byte first.
BulkFrame sample() {
  BulkFrame f;
  f.type = BulkFrameType::data;
  f.itemIndex = 258;
  f.seq = 7;
  f.flags = BulkFrame::flagLastChunk;
  f.body = {0x61, 0x62, 0x63};
  return f;
}

// Runs the call and hands back the error by value, so a test can compare it and its log code. A
// call that throws nothing records a failure and yields a default error; an exception of another
// type is not caught here and ends the test.
template <typename F>
E thrown(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return {};
}

TEST(BulkFramer, EncodesTheHeader) {
  // Magic, version, type, then the body length with its high byte first, unlike the fields behind
  // the session id. The 16 zeros are the default UUID, which closes the gap to a 32-byte header: 8
  // + 16 + 8.
  Bytes want = {0x42, 0x46, 0x01, 0x01, 0x00, 0x00, 0x00, 0x03};
  want.insert(want.end(), 16, 0);
  for (std::uint8_t b : {0x02, 0x01, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x61, 0x62, 0x63}) want.push_back(b);
  EXPECT_EQ(BulkFramer::encode(sample()), want);
  const auto h = BulkFramer::parseHeader(std::span(want).first(32));
  EXPECT_EQ(h, (BulkFramer::Header{BulkFrameType::data, 3, UUID(), 258, 7, 1}));
}

TEST(BulkFramer, BodyLimit) {
  BulkFrame big = sample();
  big.body.assign(BulkFrame::maxBody, 0x5A);
  const auto wire = BulkFramer::encode(big);
  BulkFrameReader reader;
  const auto frames = reader.consume(wire);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], big);

  // One byte past the limit: 262,144 is the largest body, so 262,145 must be refused.
  big.body.push_back(0);
  const auto e = thrown([&] { (void)BulkFramer::encode(big); });
  EXPECT_EQ(e, E::bodyTooLarge(262145));
  EXPECT_EQ(e.logReason(), "body-262145");
  // The encoder refuses to build such a frame, so the length bytes of a small one are patched:
  // 0x040001 is 262,145. The reader has to refuse it from the 32 header bytes, before a byte of
  // the body has arrived.
  auto header = BulkFramer::encode(sample());
  header[5] = 0x04;
  header[6] = 0x00;
  header[7] = 0x01;  // 262,145
  BulkFrameReader r2;
  EXPECT_EQ(thrown([&] { r2.consume(std::span(header).first(32)); }), E::bodyTooLarge(262145));
}

TEST(BulkFramer, HeaderErrorsAndLogCodes) {
  struct Row { Bytes start; E error; const char* code; };
  auto header = [](std::uint8_t version, std::uint8_t type) {
    Bytes h = {0x42, 0x46, version, type};
    h.resize(32, 0);
    return h;
  };
  // The two-byte rows fail on the magic. 0x54 0x51 gets an error of its own instead of being
  // reported as a bad magic.
  const Row rows[] = {{{0x54, 0x51}, E::controlFrameOnBulkChannel(), "control-frame"},
                      {{0x00, 0x01}, E::badMagic(1), "magic-0x0001"},
                      {{0xAB, 0xCD}, E::badMagic(0xABCD), "magic-0xABCD"},
                      {header(2, 1), E::unsupportedVersion(2), "version-2"},
                      {header(1, 0), E::unknownType(0), "type-0"},
                      {header(1, 4), E::unknownType(4), "type-4"}};
  for (const auto& row : rows) {
    BulkFrameReader reader;
    if (row.start.size() == 2) {
      EXPECT_TRUE(reader.consume(std::span(row.start).first(1)).empty());  // one byte decides nothing
      // The second byte completes the magic, and the error comes at once, without waiting for the
      // remaining 30 header bytes.
      EXPECT_EQ(thrown([&] { reader.consume(std::span(row.start).subspan(1)); }), row.error);
    } else {
      EXPECT_EQ(thrown([&] { reader.consume(row.start); }), row.error);
    }
    EXPECT_EQ(row.error.logReason(), row.code);
    EXPECT_EQ(reader.failed(), row.error);
    const auto valid = BulkFramer::encode(sample());
    EXPECT_EQ(thrown([&] { reader.consume(valid); }), row.error);  // sticky
  }
  // A reader can also start out failed; it then refuses its first valid frame with the error it
  // was given.
  BulkFrameReader failed(E::badMagic(7));
  EXPECT_EQ(thrown([&] { failed.consume(BulkFramer::encode(sample())); }), E::badMagic(7));
}

TEST(BulkFramer, ReaderAcrossPieces) {
  const auto wire = BulkFramer::encode(sample());
  BulkFrameReader reader;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    // The count runs first to the end of the header, then to the end of the frame. For this
    // 35-byte frame it is 32 at i = 0, 1 at i = 31, and 3 at i = 32, once the body length is
    // known.
    EXPECT_EQ(reader.bytesWanted(), i < 32 ? 32 - i : wire.size() - i) << i;
    const auto frames = reader.consume(std::span(wire).subspan(i, 1));
    EXPECT_EQ(frames.size(), i + 1 == wire.size() ? 1u : 0u) << i;
  }
  EXPECT_EQ(reader.bytesWanted(), 32u);

  // A frame without a body is complete with its header, so the reader must deliver it without
  // waiting for more.
  BulkFrame empty;
  empty.type = BulkFrameType::credit;
  Bytes stream = BulkFramer::encode(sample());
  const auto second = BulkFramer::encode(empty);
  stream.insert(stream.end(), second.begin(), second.end());
  // Ten bytes of a third frame follow the two whole ones. They stay in the reader, which then
  // wants 32 - 10 = 22 more.
  stream.insert(stream.end(), wire.begin(), wire.begin() + 10);
  const auto frames = reader.consume(stream);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], sample());
  EXPECT_EQ(frames[1], empty);
  EXPECT_EQ(reader.bytesWanted(), 22u);
  EXPECT_EQ(reader.consume(std::span(wire).subspan(10)), std::vector<BulkFrame>{sample()});
}

TEST(BulkFramer, CreditAndAbortFrames) {
  const auto session = UUID::random();
  const auto credit = BulkFramer::creditFrame(0x01020304, session);
  EXPECT_EQ(credit.body, (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(credit.sessionId, session);
  EXPECT_EQ(BulkFramer::credits(credit), 0x01020304u);
  // A credit body is exactly four bytes; one too few and one too many are both refused.
  for (Bytes body : {Bytes{1, 2, 3}, Bytes{1, 2, 3, 4, 5}}) {
    auto bad = credit;
    bad.body = body;
    const auto e = thrown([&] { (void)BulkFramer::credits(bad); });
    EXPECT_EQ(e, E::malformedBody(BulkFrameType::credit));
    EXPECT_EQ(e.logReason(), "malformed-credit");
  }
  // The error names the type that was asked for, credit, although the frame passed in is a data
  // frame.
  EXPECT_EQ(thrown([&] { (void)BulkFramer::credits(sample()); }), E::malformedBody(BulkFrameType::credit));

  const auto abort = BulkFramer::abortFrame(BulkCancelReason::quota);
  EXPECT_EQ(abort.sessionId, UUID());
  EXPECT_EQ(abort.body, Bytes{5});
  EXPECT_EQ(BulkFramer::abortReason(abort), BulkCancelReason::quota);
  EXPECT_EQ(BulkFramer::abortReason(BulkFramer::abortFrame(std::nullopt)), std::nullopt);
  // 0 and 10 lie just outside the accepted reasons, of which 9 is the highest, and a second byte
  // is refused as well.
  for (Bytes body : {Bytes{0}, Bytes{10}, Bytes{1, 1}}) {
    auto bad = abort;
    bad.body = body;
    const auto e = thrown([&] { (void)BulkFramer::abortReason(bad); });
    EXPECT_EQ(e.logReason(), "malformed-abort");
  }
  // Wrong bodies are no framing errors: the reader delivers them.
  auto odd = credit;
  odd.body = {1};
  BulkFrameReader reader;
  EXPECT_EQ(reader.consume(BulkFramer::encode(odd)).size(), 1u);
  EXPECT_EQ(bulkCancelReasonFromRaw(9), BulkCancelReason::protocolError);
  EXPECT_FALSE(bulkCancelReasonFromRaw(0));
  EXPECT_FALSE(bulkFrameTypeFromRaw(4));
}

}  // namespace
