// The playback queue's thread: deadline order, the 10 s horizon, overflow,
// start and stop, and the thread count. Deadlines run on a manual clock where
// the test moves time; the main queue is run by the test thread.
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Host/Network/BatchPlaybackQueue.h"

using namespace Trelvani;
using namespace std::chrono_literals;

namespace {

InputEvent key(std::uint16_t code) { return InputEvent::KeyDown{code, {}, std::nullopt, 0}; }

struct PlaybackFixture : ::testing::Test {
  ManualClock clock{1000s};
  MainQueue main{clock};
  Date wall = Date{} + std::chrono::seconds(2'000'000'000);
  std::vector<std::uint16_t> played;
  TestSupport::Protokollrekorder events;

  BatchPlaybackQueue::Environment environment() {
    BatchPlaybackQueue::Environment e;
    e.clock = &clock;
    e.wallNow = [this] { return wall; };
    e.events = events.senke();
    return e;
  }
  std::unique_ptr<BatchPlaybackQueue> make(int capacity = 100) {
    auto q = std::make_unique<BatchPlaybackQueue>(main, capacity, environment());
    q->setEventProcessor([this](const InputEvent& e, Date, double) { played.push_back(e.as<InputEvent::KeyDown>()->keyCode); });
    return q;
  }
  Date in(double seconds) { return addingSeconds(wall, seconds); }
  // Runs the main queue until `n` events have played or a few seconds passed.
  void waitFor(std::size_t n) {
    for (int i = 0; i < 400 && played.size() < n; ++i) {
      main.runUntilIdle();
      std::this_thread::sleep_for(5ms);
    }
    main.runUntilIdle();
  }
  // Gives the playback thread time to act on the current clock.
  void settle() {
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(5ms);
      main.runUntilIdle();
    }
  }
};

TEST_F(PlaybackFixture, PlaysInDeadlineOrder) {
  auto q = make();
  q->start();
  q->schedule(key(3), in(0.3), wall, 0);
  q->schedule(key(1), in(0.1), wall, 0);
  q->schedule(key(2), in(0.2), wall, 0);
  q->schedule(key(0), in(-5), wall, 0);  // in the past: at once
  waitFor(1);
  EXPECT_EQ(played, std::vector<std::uint16_t>{0});
  clock.advance(250ms);
  waitFor(3);
  EXPECT_EQ(played, (std::vector<std::uint16_t>{0, 1, 2}));
  clock.advance(100ms);
  waitFor(4);
  EXPECT_EQ(played, (std::vector<std::uint16_t>{0, 1, 2, 3}));
  EXPECT_GT(q->loopIterations(), 0);
}

TEST_F(PlaybackFixture, SamePlaybackTimeKeepsSchedulingOrder) {
  auto q = make();
  q->start();
  for (std::uint16_t k : {7, 8, 9}) q->schedule(key(k), in(1), wall, 0);
  clock.advance(1s);
  waitFor(3);
  EXPECT_EQ(played, (std::vector<std::uint16_t>{7, 8, 9}));
}

TEST_F(PlaybackFixture, FarAheadPlaysAfterTenSeconds) {
  auto q = make();
  q->start();
  q->schedule(key(1), in(30), wall, 0);
  clock.advance(9900ms);
  settle();
  EXPECT_TRUE(played.empty());
  clock.advance(100ms);
  waitFor(1);
  EXPECT_EQ(played, std::vector<std::uint16_t>{1});
}

TEST_F(PlaybackFixture, OverflowDropsTheSoonestDue) {
  for (int capacity : {2, 0}) {
    played.clear();
    auto q = make(capacity);
    q->start();
    q->schedule(key(1), in(1), wall, 0);
    q->schedule(key(2), in(2), wall, 0);
    q->schedule(key(3), in(3), wall, 0);
    const int kept = capacity < 1 ? 1 : capacity;
    EXPECT_EQ(q->pendingCount(), kept);
    clock.advance(3s);
    waitFor(static_cast<std::size_t>(kept));
    EXPECT_EQ(played, (capacity == 2 ? std::vector<std::uint16_t>{2, 3} : std::vector<std::uint16_t>{3}));
    q->stop();
  }
  EXPECT_GE(events.anzahl("playback.drop"), 1u);
}

TEST_F(PlaybackFixture, NothingBeforeStartAndNothingAfterStop) {
  const int before = BatchPlaybackQueue::liveThreadCount();
  auto q = make();
  q->schedule(key(1), in(0), wall, 0);
  EXPECT_EQ(q->pendingCount(), 0);
  EXPECT_FALSE(q->isThreadRunning());

  q->start();
  q->schedule(key(2), in(0), wall, 0);
  EXPECT_TRUE(q->isThreadRunning());
  for (int i = 0; i < 400 && !main.nextDue(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(main.nextDue());  // the event is on its way to the main thread
  EXPECT_EQ(BatchPlaybackQueue::liveThreadCount(), before + 1);
  q->schedule(key(3), in(5), wall, 0);
  q->stop();
  EXPECT_FALSE(q->isThreadRunning());
  EXPECT_EQ(q->pendingCount(), 0);
  EXPECT_EQ(BatchPlaybackQueue::liveThreadCount(), before);
  main.runUntilIdle();
  EXPECT_TRUE(played.empty());

  // A new start makes a new thread; the old one played nothing of it.
  q->start();
  q->schedule(key(4), in(0), wall, 0);
  waitFor(1);
  EXPECT_EQ(played, std::vector<std::uint16_t>{4});
  q.reset();
  EXPECT_EQ(BatchPlaybackQueue::liveThreadCount(), before);
  EXPECT_EQ(events.zeilen("playback.thread"),
            (std::vector<Fields>{{{"state", "start"}}, {{"state", "stop"}}, {{"state", "start"}}, {{"state", "stop"}}}));
}

TEST_F(PlaybackFixture, ProcessorIsTakenAtDequeueAndLateEventsStillPlay) {
  auto q = make();
  q->setEventProcessor({});
  q->start();
  q->schedule(key(1), in(0), wall, 0);  // no processor at dequeue: dropped on the main thread
  settle();
  EXPECT_TRUE(played.empty());
  q->setEventProcessor([this](const InputEvent& e, Date, double latency) {
    played.push_back(e.as<InputEvent::KeyDown>()->keyCode);
    EXPECT_EQ(latency, 4.5);
  });
  q->schedule(key(2), in(1), wall, 4.5);
  clock.advance(1020ms);  // 20 ms past its deadline before the thread looks
  waitFor(1);
  EXPECT_EQ(played, std::vector<std::uint16_t>{2});
  EXPECT_GE(events.anzahl("playback.late"), 1u);
}

TEST(BatchPlaybackQueueRealClock, PlaysOnTime) {
  MainQueue main;
  BatchPlaybackQueue q(main, 100);
  std::vector<int> order;
  q.setEventProcessor([&](const InputEvent& e, Date, double) { order.push_back(e.as<InputEvent::KeyDown>()->keyCode); });
  q.start();
  // The order says something only if both are queued before the first is
  // due: deadlines far apart against the time the two calls take, even on a
  // busy machine.
  const Date now = currentDate();
  const auto vorher = std::chrono::steady_clock::now();
  q.schedule(key(2), addingSeconds(now, 0.4), now, 0);
  q.schedule(key(1), addingSeconds(now, 0.2), now, 0);
  const auto geplant = std::chrono::steady_clock::now() - vorher;
  for (int i = 0; i < 5000 && order.size() < 2; ++i) {
    main.runUntilIdle();
    std::this_thread::sleep_for(2ms);
  }
  if (geplant >= 150ms) GTEST_SKIP() << "the two calls took " << std::chrono::duration<double>(geplant).count() << " s";
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
