// Sending input events one by one or in batches, the batch payload, the
// gathering timer on the manual clock, and the configuration texts.
#include <gtest/gtest.h>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Host/Network/EventCoalescer.h"
#include "Trelvani/Host/Protocol/EventBatch.h"
#include "Trelvani/Protocol/InputEventCodec.h"

using namespace Trelvani;
using namespace std::chrono_literals;

namespace {

// `ts` is in milliseconds. Tests vary it, and sometimes `x`, to tell events apart; `y` stays at 2.
InputEvent move(std::uint64_t ts, float x = 1) { return InputEvent::MouseMove{x, 2, ts}; }

// `sink` is made from `events` and so has to be declared after it. Coalescers are locals of the
// test bodies, so they are destroyed before the queue and the recorder they refer to.
struct CoalescerFixture : ::testing::Test {
  MainQueueTestDriver main;
  std::vector<EventPacket> sent;
  TestSupport::Protokollrekorder events;
  CoalescingConfig::EventSink sink = events.senke();
  // Leaves the buffer time at its default, which the timer test below relies on: 32 ms.
  EventCoalescer::Options gathering(int maxEvents = 5) {
    EventCoalescer::Options o;
    o.enabled = true;
    o.maxEventsPerPacket = maxEvents;
    return o;
  }
};

TEST_F(CoalescerFixture, SendsEachEventAloneWhileOff) {
  EventCoalescer c(main.queue, EventCoalescer::Options{}, sink);
  c.onBatchReady([this](const EventPacket& p) { sent.push_back(p); });
  for (std::uint64_t t : {10, 20, 30}) c.add(move(t, static_cast<float>(t)));
  ASSERT_EQ(sent.size(), 3u);
  // With gathering off, the packet is the plain encoding of the event, without a batch around it.
  // Each one still counts as a batch of one in the statistics.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i], toEventPacket(move(10 * (i + 1), 10.0f * (i + 1))));
  EXPECT_EQ(c.stats().batchesSent, 3);
  EXPECT_EQ(c.stats().eventsSent, 3);
  EXPECT_FALSE(c.hasFlushTimer());

  EventCoalescer lonely(main.queue, EventCoalescer::Options{}, sink);
  lonely.add(move(1));
  EXPECT_EQ(lonely.stats().eventsSent, 0);  // nothing reached anyone
  EXPECT_EQ(lonely.stats().batchesSent, 0);

  c.add(InputEvent::ZoomGesture{});  // cannot be encoded: logged, not counted
  EXPECT_EQ(c.stats().eventsSent, 3);
  // Exactly one entry also shows that the earlier sends, and the coalescer without a receiver,
  // logged nothing to the shared sink.
  EXPECT_EQ(events.namen(), std::vector<std::string>{"coalesce.encode.fail"});
  c.flush();  // nothing gathered
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(CoalescerFixture, GathersIntoBatchesOnTheTimer) {
  EventCoalescer c(main.queue, gathering(), sink);
  c.onBatchReady([this](const EventPacket& p) { sent.push_back(p); });
  c.add(move(1000));
  c.add(move(900));     // earlier than the first: offset 0
  // The offset would be 71000 - 1000 = 70000, more than the 65535 that 16 bits can hold.
  c.add(move(71'000));  // 70 s later: offset clamped
  EXPECT_TRUE(c.hasFlushTimer());
  EXPECT_TRUE(sent.empty());
  // The timer follows the queue's clock, not the event timestamps: those span 70 s, yet nothing is
  // due until 32 ms have passed on the clock.
  main.advance(31ms);
  EXPECT_TRUE(sent.empty());
  main.advance(1ms);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].eventType, 0x20);
  // The base is the timestamp of the first event added, not the smallest one, which is 900.
  EXPECT_EQ(sent[0].timestamp, 1000u);
  const auto want = EventBatch::fromEvents({{move(1000), 0}, {move(900), 0}, {move(71'000), 65535}}, 1000);
  EXPECT_EQ(sent[0].payload, want.serialize());
  EXPECT_EQ(c.stats().eventsBuffered, 3);
  EXPECT_EQ(c.stats().eventsSent, 3);
  // The timer runs once per batch and is not kept going while the buffer is empty.
  EXPECT_FALSE(c.hasFlushTimer());
}

TEST_F(CoalescerFixture, FullBufferFlushesAndStatsRestart) {
  EventCoalescer c(main.queue, gathering(2), sink);
  c.onBatchReady([this](const EventPacket& p) { sent.push_back(p); });
  c.add(move(1));
  // The second event reaches the limit of 2 and sends the batch at once, without the clock moving.
  c.add(InputEvent::MouseDrag{MouseButton::left, 1, 1, 2});
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(c.stats().dragEventsBuffered, 1);
  // Nothing is gathered at this point, so only the age of the statistics period changes. The next
  // batch finds the period over, is counted in it, and then closes it, hence 2 batches and 4
  // events in the log.
  main.advance(10s);
  c.add(move(3));
  c.add(move(4));
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(c.stats().batchesSent, 0);  // the period closed and the counters restarted
  // The count of buffered events is not restarted with the others.
  EXPECT_EQ(c.stats().eventsBuffered, 4);
  const auto all = events.alle();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(),
            (TestSupport::Protokollrekorder::Eintrag{"coalesce.stats", {{"batches", "2"}, {"events", "4"}, {"drags", "1"}}}));
}

TEST_F(CoalescerFixture, ABatchThatCannotBeBuiltIsLogged) {
  // The limit of 300 keeps the buffer from flushing by itself before it holds 256 events, one more
  // than a batch can carry.
  EventCoalescer c(main.queue, gathering(300), sink);
  c.onBatchReady([this](const EventPacket& p) { sent.push_back(p); });
  for (int i = 0; i < 256; ++i) c.add(move(static_cast<std::uint64_t>(i)));
  c.flush();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(events.namen(), std::vector<std::string>{"coalesce.batch.fail"});
  EXPECT_EQ(events.feld("coalesce.batch.fail", "n"), "256");
  EXPECT_EQ(c.stats().eventsSent, 0);
  // The events of the failed batch are dropped, not kept for another try; otherwise each later
  // flush would fail too.
  EXPECT_EQ(c.bufferedCount(), 0u);
  c.add(move(1));  // still usable
  c.flush();
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CoalescerFixture, DestroyingCancelsTheTimer) {
  {
    EventCoalescer c(main.queue, gathering(), sink);
    c.add(move(1));
  }
  // No work may stay queued, since it would run against a destroyed coalescer.
  EXPECT_FALSE(main.queue.nextDue());
  main.advance(1s);
}

TEST(EventBatch, BuildAndSerialize) {
  EXPECT_THROW(EventBatch::fromEvents({}, 0), PacketError);
  std::vector<std::pair<InputEvent, std::uint16_t>> many(256, {InputEvent::Ping{}, 0});
  EXPECT_THROW(EventBatch::fromEvents(many, 0), PacketError);
  many.pop_back();
  EXPECT_EQ(EventBatch::fromEvents(many, 0).events.size(), 255u);
  // The base keeps only the low 16 bits, so 0x10005 becomes 5. The bytes are the count, the base
  // with its high byte first, then the ping's 0xFE and its offset. The packet made from the batch
  // still carries the full timestamp.
  const auto batch = EventBatch::fromEvents({{InputEvent::Ping{}, 5}}, 0x10005);
  EXPECT_EQ(batch.baseTimestampMs, 5);
  EXPECT_EQ(batch.serialize(), (std::vector<std::uint8_t>{1, 0, 5, 0xFE, 0, 5}));
  // `fromEvents` refuses an empty list, but a default-built batch serializes to its three header
  // bytes.
  EXPECT_EQ(EventBatch{}.serialize(), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(batch.toEventPacket().timestamp, 0x10005u);
}

TEST(CoalescingConfig, TextsAndPresets) {
  // Half the buffer time, 16 ms, plus 32 / 2.0 = 16 ms of playback leaves 4 ms of the 36 for the
  // network. The rate is 1000 / 32, cut to 31.
  EXPECT_EQ(CoalescingConfig::createTestConfig(32, 5, 2.0),
            "TEST CONFIG: Buffer=32.0ms, MaxEvents=5, Speed=2.0×\nExpected Latency: ~36.0ms\nExpected Packets/sec: ~31");
  // A buffer time of 0 gives no finite packet rate, so a question mark is shown.
  EXPECT_NE(CoalescingConfig::createTestConfig(0, 5, 2.0).find("~?"), std::string::npos);
  TestSupport::Protokollrekorder events;
  auto sink = events.senke();
  EXPECT_EQ(CoalescingConfig::applyLowLatencyPreset(sink), "LOW LATENCY: bufferTimeMs=1.0, maxEvents=3, playbackSpeed=2.0");
  EXPECT_EQ(CoalescingConfig::applyBalancedPreset(sink), "BALANCED: bufferTimeMs=2.0, maxEvents=5, playbackSpeed=2.0");
  EXPECT_EQ(CoalescingConfig::applyHighEfficiencyPreset(sink),
            "HIGH EFFICIENCY: bufferTimeMs=8.0, maxEvents=10, playbackSpeed=4.0");
  EXPECT_EQ(CoalescingConfig::bufferTimeMs, 32.0);  // presets change nothing
  EXPECT_EQ(CoalescingConfig::maxEventsPerPacket, 5);
  EXPECT_FALSE(CoalescingConfig::enabled);
  CoalescingConfig::logConfiguration(sink);
  // One entry from each of the three presets and one from `logConfiguration`.
  EXPECT_EQ(events.alle().size(), 4u);
  EXPECT_EQ(events.namen().back(), "coalesce.config");
  EXPECT_EQ(events.feld("coalesce.config", "expectedMs"), "36.0");
  const auto banner = CoalescingConfig::configurationBanner();
  for (auto piece : {"PACKET COALESCING CONFIGURATION", "❌ DISABLED", "32.0 ms", "5 events/packet", "2.0× (compress time)",
                     "0.5 ms between events", "max 100 packets", "✅ VERBOSE", "~16.0 ms (avg)", "~3-5 ms (WiFi)",
                     "~16.0 ms (compressed)", "TOTAL: ~36.0 ms"})
    EXPECT_NE(banner.find(piece), std::string::npos) << piece;
}

}  // namespace
