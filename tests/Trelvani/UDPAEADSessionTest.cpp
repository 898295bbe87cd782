/*
 * Checks the sealed UDP frame format, the keys behind it, the session that seals and opens frames,
 * and the window that recognises repeated counters. Two sessions made from the same 32 exporter
 * bytes with opposite roles stand for the two ends of a connection: one seals, Header::parse reads
 * the clear header, and the other opens the frame with that header. Opening and replay tracking
 * are separate steps, so a test may open one frame several times. The last two tests drive the
 * replay window, first directly and then through a session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Network/UDPAEAD.h"
#include "Trelvani/Network/UDPAEADKeyMaterial.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPReplayWindow.h"

using namespace Trelvani;
using Crypto::Bytes;
using UDPAEAD::Header;
using UDPAEAD::Subtype;
using Verdict = UDPReplayWindow::Verdict;

namespace {

std::string toHex(Crypto::ByteView b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// The bytes count up from `first`, so exporter(0) is 0 to 31 and exporter(1) is 1 to 32: different
// input in every position, hence other keys.
Bytes exporter(std::uint8_t first = 0) {
  Bytes e(32);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(first + i);
  return e;
}

// Dereferences without a check, which holds because exporter() gives exactly 32 bytes; 31 and 33
// are refused.
UDPAEADKeyMaterial material(std::uint8_t first = 0) { return *UDPAEADKeyMaterial::fromExporter(exporter(first)); }

// The defaults give a header that parses, so a case fails only for the one thing it changes. The
// two size checks let lengths 0 and 1 through without writing past the end.
Bytes frameOf(std::size_t length, std::uint8_t first = 0xE0, std::uint8_t subtype = 1) {
  Bytes f(length, 0);
  if (!f.empty()) f[0] = first;
  if (f.size() > 1) f[1] = subtype;
  return f;
}

// Opens as the filter does, without replay bookkeeping.
std::optional<Bytes> openFrame(const UDPAEADSession& session, const Bytes& frame) {
  const auto header = Header::parse(frame);
  // An unparsable header and a failed opening both end as nullopt; a test that must tell them
  // apart parses the header itself.
  if (!header) return std::nullopt;
  return session.open(*header, frame);
}

}  // namespace

TEST(UDPAEADFrame, HeaderParsing) {
  struct Case {
    Bytes frame;
    bool parses;
  };
  // 27 bytes is the smallest frame: 11 of header and 16 of tag around an empty plaintext. 1200 is
  // the largest. Subtypes 1 to 3 parse, 0 and 4 do not.
  const Case cases[] = {
      {frameOf(27), true},           {frameOf(1200), true},           {frameOf(26), false},
      {frameOf(1201), false},        {frameOf(27, 0xE1), false},      {frameOf(27, 0xE0, 0), false},
      {frameOf(27, 0xE0, 4), false}, {frameOf(27, 0xE0, 3), true},    {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Header::parse(c.frame).has_value(), c.parses) << c.frame.size();

  const Header header{Subtype::echoRequest, 0xFF, 0x0102030405060708ull};
  // Only 11 bytes are header, but parse refuses anything under 27, so the buffer has the full
  // minimum length.
  Bytes frame(27);
  header.write(frame);
  EXPECT_EQ(toHex(std::span(frame).first(11)), "e002ff0102030405060708");
  EXPECT_EQ(Header::parse(frame), header);
}

TEST(UDPAEADFrame, DirectionsAndNonce) {
  EXPECT_EQ(UDPAEAD::sending(true), UDPAEAD::Direction::initiatorToResponder);
  EXPECT_EQ(UDPAEAD::receiving(true), UDPAEAD::Direction::responderToInitiator);
  // The labels follow the role, not the words host and client: the side made with `false` sends
  // "s2c", although the tests below call it the client.
  EXPECT_EQ(UDPAEAD::label(UDPAEAD::sending(false)), "s2c");
  EXPECT_EQ(UDPAEAD::label(UDPAEAD::receiving(false)), "c2s");
  EXPECT_FALSE(UDPAEAD::directionFromRaw(0));
  EXPECT_FALSE(UDPAEAD::directionFromRaw(3));
  // Twelve bytes: direction 02, the second argument 09, the counter in eight bytes with the
  // highest first, then two zero bytes. With the direction inside, both sides can use the same
  // counter without sharing a nonce.
  EXPECT_EQ(toHex(UDPAEAD::nonce(UDPAEAD::Direction::responderToInitiator, 9, 0x0A0B)), "02090000000000000a0b0000");
}

// Pins the key schedule and frame layout that the peer computes too.
TEST(UDPAEADKeys, KnownAnswer) {
  EXPECT_FALSE(UDPAEADKeyMaterial::fromExporter(Bytes(31)));
  EXPECT_FALSE(UDPAEADKeyMaterial::fromExporter(Bytes(33)));
  const auto m = material();
  EXPECT_EQ(m.epoch, 0x7e);
  EXPECT_EQ(toHex(m.initiatorToResponder.view()), "3e8364305e0292451373d799f38fa7c23422d3e402a5901dde32791475b6e087");
  EXPECT_EQ(toHex(m.responderToInitiator.view()), "308c7221f848375c1c3bf897afe23dad3661bfffbbbddfabec1ab95bb63b793f");

  // Starting at counter 5 makes the counter's place and byte order visible in the expected frame.
  auto host = UDPAEADSession::make(m, true, 5);
  const auto frame = host->seal(Subtype::event, Crypto::bytes("abc"));
  ASSERT_TRUE(frame);
  // Reads as e0, subtype 01, epoch 7e, counter 5 in eight bytes, three bytes of ciphertext
  // (bebc03) and the 16-byte tag: 30 bytes for "abc".
  EXPECT_EQ(toHex(*frame), "e0017e0000000000000005bebc03b24cd5e592e443b2fab634e31c83ef99");
}

TEST(UDPAEADSession, RoundTripsInBothDirectionsOnly) {
  auto host = UDPAEADSession::fromExporter(exporter(), true);
  auto client = UDPAEADSession::fromExporter(exporter(), false);
  // Has the host's keys and the host's role, so it expects frames from the other direction and
  // must refuse what the host seals.
  auto otherHost = UDPAEADSession::make(material(), true);
  auto stranger = UDPAEADSession::fromExporter(exporter(1), false);
  ASSERT_TRUE(host && client && stranger);
  EXPECT_FALSE(UDPAEADSession::fromExporter(Bytes(31), false));

  const Bytes move = {1, 2, 3, 4, 5, 6, 7, 8};
  // An ordinary payload, an empty one that still makes a 27-byte frame, and the largest, 1200 - 27
  // = 1173 bytes.
  for (const Bytes& payload : {move, Bytes{}, Bytes(UDPAEAD::maxPlaintext, 0x5A)}) {
    const auto toClient = host->seal(Subtype::event, payload);
    const auto toHost = client->seal(Subtype::echoResponse, payload);
    ASSERT_TRUE(toClient && toHost);
    EXPECT_EQ(toClient->size(), payload.size() + UDPAEAD::overhead);
    EXPECT_EQ(openFrame(*client, *toClient), payload);
    EXPECT_EQ(openFrame(*host, *toHost), payload);
    // A frame never opens as if it came from the other direction, nor under
    // another connection's keys.
    EXPECT_FALSE(openFrame(*otherHost, *toClient));
    EXPECT_FALSE(openFrame(*client, *toHost));
    EXPECT_FALSE(openFrame(*stranger, *toClient));
  }
  EXPECT_EQ(client->sendDirection(), UDPAEAD::Direction::responderToInitiator);
}

TEST(UDPAEADSession, AnyChangedBitFailsToOpen) {
  auto host = UDPAEADSession::make(material(), true);
  auto client = UDPAEADSession::make(material(), false);
  const auto frame = *host->seal(Subtype::event, Bytes{10, 20, 30, 40});
  for (std::size_t i = 0; i < frame.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = frame;
      bad[i] ^= static_cast<std::uint8_t>(1u << bit);
      // Some flips leave a header that still parses, such as subtype 1 becoming 3 or another
      // counter. Those must fail in open, which shows that the clear header is authenticated along
      // with the ciphertext.
      const auto header = Header::parse(bad);
      if (header) {
        EXPECT_FALSE(client->open(*header, bad)) << "byte " << i << " bit " << bit;
      }
      // A header that no longer parses is refused before opening.
    }
  }
  // The untouched frame still opens after all the failures, so they came from the flipped bits and
  // not from mismatched keys.
  EXPECT_TRUE(openFrame(*client, frame));
  // The header comes from the whole frame but the bytes are cut to 26, so open has to check the
  // length itself.
  EXPECT_FALSE(client->open(*Header::parse(frame), std::span(frame).first(26)));
}

TEST(UDPAEADSession, SizeLimitsTakeNoCounter) {
  auto s = UDPAEADSession::make(material(), false);
  EXPECT_FALSE(s->seal(Subtype::event, Bytes(UDPAEAD::maxPlaintext + 1)));
  // One byte short: 10 bytes of plaintext need 37, and this buffer has 36.
  Bytes small(10 + UDPAEAD::overhead - 1);
  EXPECT_FALSE(s->seal(Subtype::event, Bytes(10), small));
  EXPECT_FALSE(s->seal(Subtype::event, Bytes(10), std::span<std::uint8_t>{}));
  EXPECT_EQ(s->sendStats(), (UDPAEADSession::SendStats{0, 0, 0, false}));

  // With room to spare, seal returns the length it wrote, 1200, and not the buffer's 1205.
  Bytes big(UDPAEAD::maxFrame + 5);
  EXPECT_EQ(s->seal(Subtype::event, Bytes(UDPAEAD::maxPlaintext), big), UDPAEAD::maxFrame);
  EXPECT_EQ(s->sendStats().sealed, 1u);
}

TEST(UDPAEADSession, CounterSpaceEndsBeforeTheLastValue) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // max - 1 is the last counter that may be used; max itself is never sealed.
  auto host = UDPAEADSession::make(material(), true, max - 1);
  auto client = UDPAEADSession::make(material(), false);
  const auto last = host->seal(Subtype::event, Bytes{1});
  ASSERT_TRUE(last);
  EXPECT_EQ(Header::parse(*last)->counter, max - 1);
  EXPECT_TRUE(openFrame(*client, *last));
  EXPECT_FALSE(host->seal(Subtype::event, Bytes{1}));
  // Asked twice, because the end must be lasting: wrapping round to 0 would repeat nonces under
  // the same key.
  EXPECT_FALSE(host->seal(Subtype::event, Bytes{1}));
  // The first value is where the counter stands, max, not the single frame sealed here; the 2
  // matches the two refused calls.
  EXPECT_EQ(host->sendStats(), (UDPAEADSession::SendStats{max, 0, 2, true}));
}

TEST(UDPAEADSession, ConcurrentSealersNeverShareACounter) {
  auto s = UDPAEADSession::make(material(), true);
  constexpr int perThread = 500;
  std::vector<std::uint64_t> counters[2];
  std::vector<std::thread> threads;
  for (auto& out : counters) {
    // Each thread has its own frame buffer and its own result vector, so the session is the only
    // thing they share.
    threads.emplace_back([&s, &out] {
      Bytes frame(24 + UDPAEAD::overhead);
      for (int i = 0; i < perThread; ++i) {
        if (s->seal(Subtype::event, Bytes(24), frame)) out.push_back(Header::parse(frame)->counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> all(counters[0].begin(), counters[0].end());
  all.insert(counters[1].begin(), counters[1].end());
  // A counter given out twice would collapse in the set, and a failed seal would add nothing;
  // either leaves fewer than 1000.
  EXPECT_EQ(all.size(), 2u * perThread);
  EXPECT_EQ(s->sendStats().sealed, 2u * perThread);
}

TEST(UDPAEADSession, SerialsRiseByOne) {
  auto a = UDPAEADSession::make(material(), true);
  auto b = UDPAEADSession::make(material(), false);
  // Only a lower bound, since sessions made earlier in the same process may already have taken
  // numbers.
  EXPECT_GE(a->serial(), 1u);
  EXPECT_EQ(b->serial(), a->serial() + 1);
}

TEST(UDPReplayWindow, Verdicts) {
  UDPReplayWindow w;
  // check only asks; a counter is remembered once commit is called. An empty window has no highest
  // value and takes 0 as fresh.
  EXPECT_EQ(w.check(0), Verdict::fresh);
  EXPECT_FALSE(w.highest());
  w.commit(5);
  EXPECT_EQ(w.check(4), Verdict::fresh);
  EXPECT_EQ(w.check(6), Verdict::fresh);
  EXPECT_EQ(w.check(5), Verdict::replay);
  w.commit(1029);
  // The window spans 1024 counters: 5 is 1024 behind 1029 and has dropped out, while 6 is 1023
  // behind and still counts.
  EXPECT_EQ(w.check(5), Verdict::tooOld);
  EXPECT_EQ(w.check(6), Verdict::fresh);
  EXPECT_EQ(*w.highest(), 1029u);

  // Sliding forward clears the bits of the counters skipped over, whose ring
  // positions held older counters.
  UDPReplayWindow ring;
  ring.commit(0);
  ring.commit(1);
  ring.commit(1024);
  EXPECT_EQ(ring.check(1), Verdict::replay);
  ring.commit(1025);  // reuses 1's ring bit
  EXPECT_EQ(ring.check(1), Verdict::tooOld);
  ring.commit(3000);  // a jump beyond the window clears everything
  EXPECT_EQ(ring.check(2999), Verdict::fresh);
  // The same edge after the jump: 3000 - 1976 = 1024 is too old, 3000 - 1977 = 1023 is not.
  EXPECT_EQ(ring.check(1976), Verdict::tooOld);
  EXPECT_EQ(ring.check(1977), Verdict::fresh);
}

TEST(UDPReplayWindow, SessionCommitsOnce) {
  auto s = UDPAEADSession::make(material(), false);
  EXPECT_TRUE(s->commitReplay(0));
  EXPECT_TRUE(s->commitReplay(1500));
  // The session's window has the same span: 1500 - 476 = 1024. commitReplay succeeds only for a
  // fresh counter, so the second commit of 477 and the one of 476 both fail.
  EXPECT_EQ(s->replayVerdict(476), Verdict::tooOld);
  EXPECT_EQ(s->replayVerdict(477), Verdict::fresh);
  EXPECT_TRUE(s->commitReplay(477));
  EXPECT_FALSE(s->commitReplay(477));
  EXPECT_FALSE(s->commitReplay(476));
  EXPECT_EQ(s->replayVerdict(477), Verdict::replay);
}
