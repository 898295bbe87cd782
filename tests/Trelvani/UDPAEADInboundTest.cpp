/*
 * Feeds sealed, damaged and replayed datagrams to the receiving filter of an encrypted UDP channel
 * and checks what it accepts, drops, counts, learns and logs. Link ties the parts together: a host
 * session seals, the channel publishes the matching client session, and the filter opens frames
 * with it. Time is passed in by hand as nanoseconds, so limits and reporting intervals move only
 * when a test advances them. Further tests exercise the source budget, the channel, the duration
 * histogram, the source address and the drop codes on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPSourceAddress.h"

using namespace Trelvani;
using Crypto::Bytes;
using Reason = UDPAEADDropReason;
using UDPAEAD::Subtype;

namespace {

constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t s = 1'000 * ms;

// Builds 32 consecutive byte values as key material: exporter(40) holds 40 to 71. Equal arguments
// give equal material, which the key reuse test relies on, and different ones give different
// material.
Bytes exporter(std::uint8_t first) {
  Bytes e(32);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(first + i);
  return e;
}

SocketAddress socketAddress(const std::string& text, std::uint16_t port = 47266) {
  const auto a = SocketAddress::fromNumeric(text, port);
  // A helper that returns a value cannot use ASSERT, so a bad text marks the test as failed and
  // goes on with an empty address.
  EXPECT_TRUE(a) << text;
  return a.value_or(SocketAddress{});
}

// The text must be a valid numeric address, because the result is dereferenced without a check.
UDPSourceAddress address(const std::string& text) { return *UDPSourceAddress::fromString(text); }
std::string nth(int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

// An accepted datagram gives nullopt, so comparing the result with a reason fails instead of
// throwing.
std::optional<Reason> reasonOf(const UDPAEADInbound::Outcome& o) {
  if (auto* d = std::get_if<UDPAEADInbound::Dropped>(&o)) return d->reason;
  return std::nullopt;
}

// A host that seals towards the client, and the client's channel and filter.
struct Link {
  // Must stay declared before inbound, whose initializer already uses it.
  std::shared_ptr<UDPAEADChannel> channel = std::make_shared<UDPAEADChannel>();
  std::shared_ptr<UDPAEADSession> host;
  std::shared_ptr<UDPAEADSession> client;
  // This clock stands still at 0. The time that drives limits and intervals is now, handed over
  // with each datagram.
  UDPAEADInbound inbound{channel, [] { return std::uint64_t{0}; }};
  TestSupport::Protokollrekorder lines;
  std::uint64_t now = 1 * s;

  explicit Link(std::uint8_t key = 0, std::vector<UDPSourceAddress> seeds = {address("192.168.1.20")}) {
    publish(key, std::move(seeds));
  }
  // Derives both ends from one exporter with opposite roles, so the client opens what the host
  // seals; only the client is published. Publishing again on the same Link needs a different key
  // byte, because the channel refuses keys it has already had. Frames sealed afterwards come from
  // the new host.
  void publish(std::uint8_t key, std::vector<UDPSourceAddress> seeds) {
    host = UDPAEADSession::fromExporter(exporter(key), true);
    client = UDPAEADSession::fromExporter(exporter(key), false);
    EXPECT_EQ(channel->publish(client, std::move(seeds)), UDPAEADChannel::PublishResult::published);
  }
  // Each call yields a new frame even for the same payload, because the session's counter moves
  // on. To replay a frame, a test has to keep the bytes.
  Bytes seal(Bytes payload = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}) {
    return *host->seal(Subtype::event, payload);
  }
  // The default sender is the seed address and so counts as known; nullopt stands for a datagram
  // whose sender is not available. Dropped datagrams may produce a line, which lands in lines
  // under udp.drop.
  UDPAEADInbound::Outcome feed(const Bytes& frame, const std::optional<std::string>& from = "192.168.1.20") {
    const auto drop = [this](const Fields& f) { lines.nimm("udp.drop", f); };
    if (!from) return inbound.process(frame, nullptr, now, drop);
    const auto sender = socketAddress(*from);
    return inbound.process(frame, &sender, now, drop);
  }
};

}  // namespace

TEST(UDPAEADInbound, EachFaultIsRefusedCountedAndTheChannelGoesOn) {
  Link link;
  const Bytes played = link.seal();
  // Has to be accepted here, or sending it again below would not be a replay.
  ASSERT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(link.feed(played)));

  // Works on a copy, so the caller's frame stays intact.
  auto flip = [](Bytes f, std::size_t i) {
    f[i] ^= 0x01;
    return f;
  };
  struct Case {
    const char* name;
    // Frames are built when their case runs, not when the table is made, so each takes its counter
    // after those of the earlier cases.
    std::function<Bytes(Link&)> frame;
    Reason reason;
  };
  // The reason shows which check refused the frame. Wrong sizes and a changed byte 0 fail as a bad
  // marker and byte 2 as a bad epoch, while a changed subtype or counter is noticed only by the
  // tag, which covers the header too.
  const Case cases[] = {
      {"ciphertext bit", [&](Link& l) { return flip(l.seal(), 15); }, Reason::badTag},
      {"tag bit", [&](Link& l) { auto f = l.seal(); return flip(f, f.size() - 1); }, Reason::badTag},
      {"counter bit", [&](Link& l) { return flip(l.seal(), 3); }, Reason::badTag},
      {"subtype changed", [&](Link& l) { auto f = l.seal(); f[1] = 2; return f; }, Reason::badTag},
      {"epoch bit", [&](Link& l) { return flip(l.seal(), 2); }, Reason::epoch},
      {"marker bit", [&](Link& l) { return flip(l.seal(), 0); }, Reason::badMarker},
      {"replayed", [&](Link&) { return played; }, Reason::replay},
      {"over the size limit", [&](Link& l) { auto f = l.seal(); f.resize(UDPAEAD::maxFrame + 1); return f; },
       Reason::badMarker},
      {"under the header size", [&](Link& l) { auto f = l.seal(); f.resize(UDPAEAD::overhead - 1); return f; },
       Reason::badMarker},
      {"far below the window", [&](Link& l) {
         // The early frame is held back while 1100 more are sealed and thrown away. Accepting the
         // next one puts the early frame 1101 counters behind, so it is refused as a replay
         // although it was never delivered.
         auto early = l.seal();
         for (int i = 0; i < 1100; ++i) l.seal();
         EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(l.feed(l.seal())));
         return early;
       },
       Reason::replay},
  };
  // Starts at 1 for the frame accepted before the loop.
  std::uint64_t opened = 1;
  for (const auto& c : cases) {
    // A copy of the counters, taken before the frame is built and fed, so the differences below
    // belong to this case alone.
    const auto before = link.inbound.stats();
    EXPECT_EQ(reasonOf(link.feed(c.frame(link))), c.reason) << c.name;
    EXPECT_EQ(link.inbound.stats().count(c.reason), before.count(c.reason) + 1) << c.name;
    // The total rises by one as well, so no drop is counted under a second reason.
    EXPECT_EQ(link.inbound.stats().dropped(), before.dropped() + 1) << c.name;
    // The next good datagram still opens.
    const Bytes payload = {9, 8, 7};
    const auto next = link.feed(link.seal(payload));
    ASSERT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(next)) << c.name;
    EXPECT_EQ(std::get<UDPAEADInbound::Accepted>(next).plaintext, payload);
    // The last case accepts one frame while building its own, besides the follow-up. With ten
    // cases that makes 1 + 9 + 2 = 12.
    opened += std::string(c.name) == "far below the window" ? 2 : 1;
  }
  EXPECT_EQ(link.inbound.stats().opened, opened);
}

TEST(UDPAEADInbound, HeaderIsCheckedBeforeTheKey) {
  Link link;
  const Bytes good = link.seal();
  // Publishing null withdraws the session. The same good frame now fails for want of a key, while
  // a damaged marker is still reported as such, so the header check comes first.
  link.channel->publish(nullptr);
  EXPECT_EQ(reasonOf(link.feed(good)), Reason::noKey);
  Bytes bad = good;
  bad[0] = 0x00;
  EXPECT_EQ(reasonOf(link.feed(bad)), Reason::badMarker);
  EXPECT_FALSE(link.inbound.session());
}

TEST(UDPAEADInbound, UnknownSourcesAreRateLimited) {
  Link link;
  Bytes forged = link.seal();
  forged.back() ^= 1;  // passes the header checks, never opens

  // An unknown source has four tokens. Four forgeries get as far as the tag check, and the fifth
  // is turned away before it. The same bytes can be sent repeatedly because a frame that fails to
  // open is not recorded as seen.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(reasonOf(link.feed(forged, "203.0.113.9")), Reason::badTag) << i;
  EXPECT_EQ(reasonOf(link.feed(forged, "203.0.113.9")), Reason::foreignSource);
  // The known peer is never charged.
  EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(link.feed(link.seal())));
  // 20 ms earns this source one token but not two.
  link.now += 20 * ms;
  EXPECT_EQ(reasonOf(link.feed(forged, "203.0.113.9")), Reason::badTag);
  EXPECT_EQ(reasonOf(link.feed(forged, "203.0.113.9")), Reason::foreignSource);

  // 64 tokens in the shared bucket, whatever the number of sources.
  Link wide;
  // Each source spends only one of its own four tokens, so only the shared bucket can run dry. The
  // forged frame from the other Link fits here because both use the default key.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(reasonOf(wide.feed(forged, nth(i))), Reason::badTag) << i;
  EXPECT_EQ(reasonOf(wide.feed(forged, nth(64))), Reason::foreignSource);
  // Refill at 400 a second.
  wide.now += 5 * ms;
  // 5 ms at 400 a second is 2 tokens, so two new sources pass and the third is refused.
  EXPECT_EQ(reasonOf(wide.feed(forged, nth(65))), Reason::badTag);
  EXPECT_EQ(reasonOf(wide.feed(forged, nth(66))), Reason::badTag);
  EXPECT_EQ(reasonOf(wide.feed(forged, nth(67))), Reason::foreignSource);
}

TEST(UDPUnknownSourceBudget, FullSlotsGoToTheLeastRecentlyUsed) {
  UDPUnknownSourceBudget budget;
  const std::uint64_t t = 100 * ms;  // microseconds apart: refills stay far below one token
  // Fills all 16 slots, one microsecond apart, which makes source 0 the least recently used.
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(budget.take(address(nth(i)), t + static_cast<std::uint64_t>(i) * 1000));
    EXPECT_TRUE(budget.take(address(nth(i)), t + static_cast<std::uint64_t>(i) * 1000));
  }
  // Source 0 holds 2 of 4 tokens. A 17th source takes its slot (the least
  // recently used), so source 0 comes back with a fresh bucket of 4.
  EXPECT_TRUE(budget.take(address(nth(16)), t + 20'000));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(budget.take(address(nth(0)), t + 20'000)) << i;
  // This refusal comes from the source's own bucket: the shared one has given out only 32 + 1 + 4
  // = 37 of its 64 tokens.
  EXPECT_FALSE(budget.take(address(nth(0)), t + 20'000));
  // Without an address only the shared bucket counts.
  UDPUnknownSourceBudget shared;
  // Time stays at 0, so nothing is refilled between the calls.
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(shared.take(std::nullopt, 0));
  EXPECT_FALSE(shared.take(std::nullopt, 0));
}

TEST(UDPAEADInbound, SourcesAreLearnedOnlyFromOpenedDatagrams) {
  Link link;
  Bytes forged = link.seal();
  forged.back() ^= 1;
  EXPECT_EQ(reasonOf(link.feed(forged, "198.51.100.7")), Reason::badTag);
  // Failing the tag check proves nothing about the sender, so its address must not become a known
  // one.
  EXPECT_FALSE(link.inbound.sources().contains(address("198.51.100.7")));

  EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(link.feed(link.seal(), "198.51.100.7")));
  EXPECT_TRUE(link.inbound.sources().contains(address("198.51.100.7")));
  // Counts the learned address alone; the seed is not included.
  EXPECT_EQ(link.inbound.stats().learnedSources, 1u);
  // Learned: no longer charged to the budget.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(link.feed(link.seal(), "198.51.100.7")));

  // A full set replaces its oldest entries first, the seed included.
  for (int i = 0; i < 6; ++i) link.feed(link.seal(), nth(i));
  // The seed, the address learned above and six new ones fill the set to its limit of 8, so the
  // next two push out the first two.
  EXPECT_EQ(link.inbound.sources().entries().size(), 8u);
  link.feed(link.seal(), "2001:db8::1");
  EXPECT_FALSE(link.inbound.sources().contains(address("192.168.1.20")));
  link.feed(link.seal(), "2001:db8::2");
  EXPECT_FALSE(link.inbound.sources().contains(address("198.51.100.7")));
  EXPECT_TRUE(link.inbound.sources().contains(address(nth(0))));

  // A new publication starts again from its seeds.
  link.publish(7, {address("192.168.1.21")});
  EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(link.feed(link.seal(), "192.168.1.21")));
  EXPECT_FALSE(link.inbound.sources().contains(address("2001:db8::2")));
  // Only the new seed is left, and a datagram from an address already in the set adds nothing.
  EXPECT_EQ(link.inbound.sources().entries().size(), 1u);
}

TEST(UDPAEADInbound, DatagramWithoutSenderSkipsTheSourceCheck) {
  Link link;
  EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Accepted>(link.feed(link.seal(), std::nullopt)));
  // Without an address there is nothing to learn, so the set still holds just the seed.
  EXPECT_EQ(link.inbound.sources().entries().size(), 1u);
  EXPECT_EQ(reasonOf(link.feed(Bytes(10), std::nullopt)), Reason::badMarker);
  ASSERT_EQ(link.lines.anzahl("udp.drop"), 1u);
  // A missing sender is logged as known, with a dash in place of the address.
  EXPECT_EQ(link.lines.feld("udp.drop", "known"), "1");
  EXPECT_EQ(link.lines.feld("udp.drop", "src"), "-");
  EXPECT_EQ(link.lines.feld("udp.drop", "reason"), "badmarker");
}

TEST(UDPAEADInbound, DropLinesAreThrottled) {
  Link link;
  Bytes forged = link.seal();
  forged.back() ^= 1;
  link.feed(forged, "2001:db8::5");
  ASSERT_EQ(link.lines.anzahl("udp.drop"), 1u);
  // The first drop is logged at once, with counters for every reason, including those at zero.
  EXPECT_EQ(link.lines.letztes("udp.drop"), (Fields{{"foreign_src", "0"}, {"badmarker", "0"}, {"nokey", "0"}, {"badepoch", "0"},
                                   {"replay", "0"}, {"badtag", "1"}, {"reason", "badtag"}, {"n", "1"},
                                   {"total", "1"}, {"known", "0"}, {"src", "2001:db8::5"}}));
  // These drops fall between 1.01 s and 1.99 s, inside the quiet period after the first line, so
  // they are only counted: 49 forgeries for odd i and 50 short frames for even i.
  for (int i = 0; i < 99; ++i) {
    link.now += 10 * ms;
    link.feed(i % 2 ? forged : Bytes(5));
  }
  EXPECT_EQ(link.lines.anzahl("udp.drop"), 1u);
  // Exactly five seconds after the first line the next drop writes another. It covers the 99 held
  // back plus itself, so n is 100 with 49 + 51, while total also includes the first drop.
  link.now = 1 * s + 5 * s;
  link.feed(Bytes(5));
  ASSERT_EQ(link.lines.anzahl("udp.drop"), 2u);
  EXPECT_EQ(link.lines.feld("udp.drop", "n"), "100");
  EXPECT_EQ(link.lines.feld("udp.drop", "badtag"), "49");
  EXPECT_EQ(link.lines.feld("udp.drop", "badmarker"), "51");
  EXPECT_EQ(link.lines.feld("udp.drop", "total"), "101");
  EXPECT_EQ(link.lines.feld("udp.drop", "known"), "1");
  // Sender and known describe the drop that triggered the line, not the ones it sums up.
  EXPECT_EQ(link.lines.feld("udp.drop", "src"), "192.168.1.20");
}

TEST(UDPAEADInbound, StatisticsReachTheChannelEveryFiveSeconds) {
  Link link;
  link.feed(link.seal());
  // The first call has no earlier report to measure from, so it only sets the start.
  EXPECT_FALSE(link.channel->takeStatsIfDue(link.now, 5 * s));  // starts the interval
  link.now += 4 * s;
  link.feed(Bytes(3));
  // Four seconds in, the filter still holds its counts itself.
  EXPECT_EQ(link.inbound.stats().opened, 1u);
  link.now += 1 * s;
  link.feed(link.seal());
  // The datagram that completes the five seconds hands the counts to the channel, itself included,
  // and the filter starts again from zero. That is why the report shows two opened.
  EXPECT_EQ(link.inbound.stats(), UDPAEADReceiveStats{});
  const auto report = link.channel->takeStatsIfDue(link.now, 5 * s);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->receive.opened, 2u);
  EXPECT_EQ(report->receive.badMarker, 1u);
  EXPECT_EQ(report->receive.open.count(), 2u);
  EXPECT_EQ(report->session, link.client);
  link.now += 5 * s;
  // Taking a report empties it, so an interval without traffic reports zeros.
  EXPECT_EQ(link.channel->takeStatsIfDue(link.now, 5 * s)->receive, UDPAEADReceiveStats{});
}

TEST(UDPAEADChannel, KeysAreInstalledOnce) {
  UDPAEADChannel channel;
  auto first = UDPAEADSession::fromExporter(exporter(40), false);
  auto again = UDPAEADSession::fromExporter(exporter(40), false);
  auto peer = UDPAEADSession::fromExporter(exporter(40), true);
  auto next = UDPAEADSession::fromExporter(exporter(41), false);
  using R = UDPAEADChannel::PublishResult;
  EXPECT_EQ(channel.publish(first), R::published);
  // A separate object with the same keys is refused, so the channel compares keys and not
  // pointers. A second session would start its counter afresh and repeat nonces under the same
  // key.
  EXPECT_EQ(channel.publish(again), R::keysAlreadyUsed);
  EXPECT_EQ(channel.currentSession(), first);
  EXPECT_EQ(channel.publish(first), R::keysAlreadyUsed);
  // The other direction of the same exporter seals under another key.
  EXPECT_EQ(channel.publish(peer), R::published);
  EXPECT_EQ(channel.publish(next), R::published);

  // Only the named session is withdrawn.
  EXPECT_FALSE(channel.withdraw(first->serial()));
  EXPECT_EQ(channel.currentSession(), next);
  EXPECT_TRUE(channel.withdraw(next->serial()));
  EXPECT_FALSE(channel.currentSession());
  EXPECT_EQ(channel.publish(nullptr), R::withdrawn);
  // Withdrawing a session does not free its keys for another use.
  EXPECT_EQ(channel.publish(next), R::keysAlreadyUsed);

  // poll takes the generation last seen and answers only if it has changed. A withdrawal counts as
  // a change, so the answer is present although its session is null.
  const auto p = channel.poll(0);
  ASSERT_TRUE(p);
  EXPECT_FALSE(channel.poll(p->generation));
  EXPECT_FALSE(p->session);
}

TEST(UDPAEADChannel, SealedCountsAndSendsWithoutSession) {
  UDPAEADChannel channel;
  auto a = UDPAEADSession::fromExporter(exporter(50), false);
  auto b = UDPAEADSession::fromExporter(exporter(51), false);
  // The argument is a running total and the result its growth: 25 after 10 gives 15. A total that
  // falls, or a different session, counts from zero again, hence 5 and 7.
  EXPECT_EQ(channel.sealedSinceLastStats(*a, 10), 10u);
  EXPECT_EQ(channel.sealedSinceLastStats(*a, 25), 15u);
  EXPECT_EQ(channel.sealedSinceLastStats(*a, 5), 5u);
  EXPECT_EQ(channel.sealedSinceLastStats(*b, 7), 7u);
  channel.noteSendWithoutSession();
  channel.noteSendWithoutSession();
  EXPECT_FALSE(channel.takeStatsIfDue(100, 50));
  EXPECT_FALSE(channel.takeStatsIfDue(149, 50));
  // Due exactly 50 after the first call at 100, not before. The count is handed over once, so the
  // next report shows 0.
  EXPECT_EQ(channel.takeStatsIfDue(150, 50)->sendsWithoutSession, 2u);
  EXPECT_EQ(channel.takeStatsIfDue(200, 50)->sendsWithoutSession, 0u);
}

TEST(UDPOpenDurationHistogram, BucketsAndPercentiles) {
  UDPOpenDurationHistogram h;
  EXPECT_FALSE(h.percentileMicros(0.5));
  h.record(150'000);
  h.record(2'500'000);
  h.record(12'000'000);
  // Buckets are 1 µs wide up to 100 µs, 10 µs up to 1 ms and 100 µs up to 10 ms. So 150 µs lands
  // in 100 + 50 / 10 = 105 and 2500 µs in 190 + 1500 / 100 = 205; anything from 10 ms goes into
  // the last, 280.
  EXPECT_EQ(h.buckets()[105], 1u);
  EXPECT_EQ(h.buckets()[205], 1u);
  EXPECT_EQ(h.buckets()[280], 1u);
  EXPECT_EQ(h.maxNs(), 12'000'000u);
  // The last bucket has no upper bound, so the exact maximum is available only from maxNs.
  EXPECT_EQ(h.percentileMicros(1.0), UINT64_MAX);

  UDPOpenDurationHistogram fifty;
  for (int i = 0; i < 10; ++i) fifty.record(50'000);
  // A percentile is the upper bound of its bucket, so 50 µs reads as 51. Even 0.0 takes the first
  // rank, not an empty one.
  EXPECT_EQ(fifty.percentileMicros(0.5), 51u);
  EXPECT_EQ(fifty.percentileMicros(0.0), 51u);
  fifty.merge(h);
  EXPECT_EQ(fifty.count(), 13u);
  // The rank is rounded up: 0.8 of 13 is 10.4, so 11, the 150 µs entry, whose bucket ends at 160.
  EXPECT_EQ(fifty.percentileMicros(0.8), 160u);  // rank 11
  EXPECT_EQ(fifty.percentileMicros(0.9), 2600u);  // rank 12

  const std::pair<std::size_t, std::uint64_t> bounds[] = {
      {0, 1}, {99, 100}, {100, 110}, {189, 1000}, {190, 1100}, {279, 10'000}, {280, UINT64_MAX}};
  for (auto [bucket, bound] : bounds) EXPECT_EQ(UDPOpenDurationHistogram::upperBoundMicros(bucket), bound);
  // Values on both sides of each change of width; nanoseconds are cut to whole microseconds, so
  // 99,999 ns still counts as 99.
  for (auto [ns, bucket] : std::initializer_list<std::pair<std::uint64_t, std::size_t>>{
           {999, 0}, {99'999, 99}, {100'000, 100}, {999'999, 189}, {1'000'000, 190}, {9'999'999, 279}}) {
    UDPOpenDurationHistogram one;
    one.record(ns);
    EXPECT_EQ(one.buckets()[bucket], 1u) << ns;
  }
}

TEST(UDPSourceAddress, ConversionsAndTexts) {
  const auto v4 = UDPSourceAddress::from(socketAddress("192.168.1.5"));
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->high, 0u);
  // IPv4 is kept in its IPv6-mapped form: FFFF, then C0 A8 01 05 for 192.168.1.5. Both spellings
  // therefore compare equal and count as one source.
  EXPECT_EQ(v4->low, 0x0000FFFFC0A80105ull);
  EXPECT_EQ(v4->description(), "192.168.1.5");
  EXPECT_EQ(UDPSourceAddress::from(socketAddress("::ffff:192.168.1.5")), v4);
  EXPECT_EQ(UDPSourceAddress::fromString("::ffff:192.168.1.5"), v4);

  const auto v6 = UDPSourceAddress::from(socketAddress("fe80::1"));
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->description(), "fe80::1");
  // The zone after the percent sign is dropped, so it does not affect comparison.
  EXPECT_EQ(UDPSourceAddress::fromString("fe80::1%eth0"), v6);

  EXPECT_FALSE(UDPSourceAddress::from(SocketAddress{}));
  for (const char* bad : {"", "256.1.1.1", "example.com", "1.2.3", "::1::2", "%eth0"})
    EXPECT_FALSE(UDPSourceAddress::fromString(bad)) << bad;
  const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(UDPSourceAddress::fromBytes(std::span<const std::uint8_t, 16>(loopback)).description(), "::1");
}

TEST(UDPAEADDropReason, Codes) {
  for (auto r : allUDPAEADDropReasons) EXPECT_EQ(dropReasonFromCode(code(r)), r);
  EXPECT_EQ(code(Reason::foreignSource), "foreign_src");
  EXPECT_EQ(code(Reason::epoch), "badepoch");
  // Codes are matched exactly: neither the enumerator's name nor upper case is accepted.
  EXPECT_FALSE(dropReasonFromCode("epoch"));
  EXPECT_FALSE(dropReasonFromCode("BADTAG"));
}
