/*
 * Checks the echo messages that carry clock readings, their way through sealed frames, and the
 * estimator that picks a clock offset from samples. A request holds an id and the asker's time;
 * the response copies both and adds two times of the answering side. The round trip test seals and
 * opens these messages with a session pair of opposite roles, while the other tests work on plain
 * bytes and numbers. Times are in microseconds, and the estimator takes the current time as an
 * argument, so no test waits.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Trelvani/Host/Network/ClockOffsetEstimator.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPEchoWire.h"

using namespace Trelvani;
using Crypto::Bytes;
using Sample = ClockOffsetEstimator::Sample;

TEST(UDPEchoWire, RequestAndResponseBytes) {
  const Bytes request = UDPEchoWire::request(1, 2);
  // Type 0xFF, the id in four bytes and the time in eight, highest byte first: 13 bytes.
  EXPECT_EQ(request, (Bytes{0xFF, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}));

  int reads = 0;
  const auto response = UDPEchoWire::response(request, 3, [&] {
    ++reads;
    return std::uint64_t{4};
  });
  ASSERT_TRUE(response);
  EXPECT_EQ(reads, 1);
  // The answer changes the type to 0xFE, repeats request bytes 1 to 12 and appends the two times,
  // 13 + 16 = 29 bytes.
  Bytes expected = {0xFE};
  expected.insert(expected.end(), request.begin() + 1, request.end());
  for (std::uint64_t v : {3, 4})
    for (int i = 7; i >= 0; --i) expected.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  EXPECT_EQ(*response, expected);
  EXPECT_EQ(UDPEchoWire::parseResponse(*response), (UDPEchoWire::Response{1, 2, 3, 4}));

  const auto clock = [] { return std::uint64_t{0x0102030405060708}; };
  Bytes longer = UDPEchoWire::request(0xA0B0C0D0, 0xFFFFFFFFFFFFFFFF);
  // Seven extra bytes after the request are ignored and not echoed: the answer keeps its fixed
  // size.
  longer.resize(20, 0xEE);
  const auto fromLonger = UDPEchoWire::response(longer, 9, clock);
  ASSERT_TRUE(fromLonger);
  EXPECT_EQ(fromLonger->size(), UDPEchoWire::responseSize);
  EXPECT_EQ(UDPEchoWire::parseResponse(*fromLonger),
            (UDPEchoWire::Response{0xA0B0C0D0, 0xFFFFFFFFFFFFFFFF, 9, 0x0102030405060708}));

  Bytes wrongType = request;
  wrongType[0] = 0xFE;
  EXPECT_FALSE(UDPEchoWire::response(Bytes(request.begin(), request.end() - 1), 3, clock));
  // A message of the response type is not taken as a request, so an answer is never answered in
  // turn.
  EXPECT_FALSE(UDPEchoWire::response(wrongType, 3, clock));
  Bytes badResponse = *response;
  EXPECT_FALSE(UDPEchoWire::parseResponse(Bytes(badResponse.begin(), badResponse.end() - 1)));
  badResponse[0] = 0xFF;
  EXPECT_FALSE(UDPEchoWire::parseResponse(badResponse));
  badResponse = *response;
  // As with requests, one byte too few is refused and one too many is ignored.
  badResponse.push_back(0);
  EXPECT_EQ(UDPEchoWire::parseResponse(badResponse), (UDPEchoWire::Response{1, 2, 3, 4}));
}

// The host asks over its session; the client opens the request through its
// filter and answers with the channel's current session; the host opens the
// answer with its own keys.
TEST(UDPEchoWire, RoundTripOverSealedFramesInBothRoles) {
  Bytes exporter(32, 0x42);
  auto host = UDPAEADSession::fromExporter(exporter, true);
  auto channel = std::make_shared<UDPAEADChannel>();
  // Same exporter bytes, opposite role: without that, neither side could open the other's frames.
  channel->publish(UDPAEADSession::fromExporter(exporter, false));
  UDPAEADInbound inbound(channel);

  const auto request = host->seal(UDPAEAD::Subtype::echoRequest, UDPEchoWire::request(7, 1000));
  ASSERT_TRUE(request);
  auto outcome = inbound.process(*request, nullptr, 1);
  ASSERT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(outcome));
  // Refers into `outcome`, which must stay alive while the plaintext is used below.
  const auto& accepted = std::get<UDPAEADInbound::Accepted>(outcome);
  EXPECT_EQ(accepted.header.subtype, UDPAEAD::Subtype::echoRequest);

  const auto payload = UDPEchoWire::response(accepted.plaintext, 2000, [] { return std::uint64_t{2100}; });
  ASSERT_TRUE(payload);
  const auto answer = channel->currentSession()->seal(UDPAEAD::Subtype::echoResponse, *payload);
  ASSERT_TRUE(answer);
  // 29 bytes of response and 27 of frame overhead.
  EXPECT_EQ(answer->size(), 56u);
  EXPECT_EQ((*answer)[1], 3);

  const auto header = UDPAEAD::Header::parse(*answer);
  const auto opened = host->open(*header, *answer);
  ASSERT_TRUE(opened);
  EXPECT_EQ(UDPEchoWire::parseResponse(*opened), (UDPEchoWire::Response{7, 1000, 2000, 2100}));
  // The answer is sealed for the host only.
  EXPECT_FALSE(channel->currentSession()->open(*header, *answer));
}

TEST(ClockOffsetEstimator, KeepsSixteenAndPicksTheFastestRecentOne) {
  ClockOffsetEstimator e;
  // The first sample, {0, 1000, 0}, has the smallest second value, yet the 17th pushes it out; the
  // best is then {1, 1001, 1}.
  for (int i = 0; i < 17; ++i) e.add({i, 1000 + i, i});
  ASSERT_EQ(e.samples().size(), 16u);
  EXPECT_EQ(e.samples().front().offsetUs, 1);
  EXPECT_EQ(e.best(16), (Sample{1, 1001, 1}));

  ClockOffsetEstimator f;
  EXPECT_FALSE(f.best(0));
  EXPECT_EQ(f.add({10, 500, 0}), (Sample{10, 500, 0}));
  EXPECT_EQ(f.add({20, 300, 1'000'000}), (Sample{20, 300, 1'000'000}));
  // add returns the best sample as of the new one's time. On a tie at 300 the earlier sample
  // stays.
  EXPECT_EQ(f.add({30, 300, 2'000'000}), (Sample{20, 300, 1'000'000}));
  // Exactly 30 seconds old still counts; one microsecond more and the next sample takes over.
  EXPECT_EQ(f.best(31'000'000), (Sample{20, 300, 1'000'000}));
  EXPECT_EQ(f.best(31'000'001), (Sample{30, 300, 2'000'000}));
  // best removes expired samples instead of merely skipping them, so asking with a later time
  // changes what is stored.
  EXPECT_EQ(f.samples().size(), 1u);
  f.reset();
  EXPECT_FALSE(f.best(0));
  // A sample from the future stays.
  f.add({40, 900, 90'000'000});
  EXPECT_EQ(f.best(0), (Sample{40, 900, 90'000'000}));
}

TEST(ClockOffsetEstimator, UsableForThirtySeconds) {
  // From min to max the age is 2^64 - 1; a wrapped 64-bit subtraction would give -1, which would
  // pass for a sample from the future.
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(ClockOffsetEstimator::isUsable(0, 30'000'000));
  EXPECT_FALSE(ClockOffsetEstimator::isUsable(0, 30'000'001));
  EXPECT_TRUE(ClockOffsetEstimator::isUsable(5, 0));
  // Extreme values neither overflow nor wrap into a wrong answer.
  EXPECT_FALSE(ClockOffsetEstimator::isUsable(min, max));
  EXPECT_TRUE(ClockOffsetEstimator::isUsable(max, min));
}
