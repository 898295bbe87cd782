#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"

using namespace Trelvani;
using namespace std::chrono_literals;

TEST(MainQueue, RunsPostedTasksInOrderAndDelayedOnesWhenDue) {
  MainQueueTestDriver d;
  std::vector<std::string> ran;
  d.queue.postDelayed(2s, [&] { ran.push_back("late"); });
  d.queue.postDelayed(1s, [&] { ran.push_back("early"); });
  d.queue.post([&] { ran.push_back("a"); });
  d.queue.post([&] {
    ran.push_back("b");
    d.queue.post([&] { ran.push_back("posted-by-b"); });
  });
  d.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "posted-by-b"}));
  d.advance(999ms);
  EXPECT_EQ(ran.size(), 3u);
  d.advance(1ms);
  EXPECT_EQ(ran.back(), "early");
  d.advance(1s);
  EXPECT_EQ(ran.back(), "late");
}

TEST(MainQueue, RepeatingTimerFiresEachIntervalUntilCancelledEvenFromInside) {
  MainQueueTestDriver d;
  int beats = 0;
  MainQueue::TimerId id = 0;
  id = d.queue.repeat(60s, [&] {
    if (++beats == 3) d.queue.cancel(id);
  });
  d.advance(59s);
  EXPECT_EQ(beats, 0);
  d.advance(1s);
  EXPECT_EQ(beats, 1);
  d.advance(10min);
  EXPECT_EQ(beats, 3);
}

TEST(MainQueue, RepeatingTimerSkipsMissedBeats) {
  MainQueueTestDriver d;
  int beats = 0;
  d.queue.repeat(1s, [&] { ++beats; });
  d.clock.advance(10500ms);  // the machine slept
  d.runUntilIdle();
  EXPECT_EQ(beats, 1);
  d.advance(500ms);
  EXPECT_EQ(beats, 2);
}

TEST(MainQueue, CancelledTaskNeverRuns) {
  MainQueueTestDriver d;
  bool ran = false;
  auto id = d.queue.postDelayed(5s, [&] { ran = true; });
  d.queue.cancel(id);
  d.queue.cancel(12345);  // unknown ids are ignored
  d.advance(10s);
  EXPECT_FALSE(ran);
}

TEST(MainQueue, RunsTasksPostedFromOtherThreadsOnTheMainThread) {
  MainQueue queue;
  std::atomic<int> count{0};
  std::atomic<bool> allOnMain{true};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        queue.post([&] {
          if (!queue.isMainThread()) allOnMain = false;
          if (++count == 1000) queue.stop();
        });
      }
    });
  }
  queue.run();
  for (auto& p : posters) p.join();
  EXPECT_EQ(count.load(), 1000);
  EXPECT_TRUE(allOnMain.load());
}

TEST(MainQueue, RunWaitsForDelayedTaskOnTheRealClock) {
  MainQueue queue;
  bool ran = false;
  queue.postDelayed(20ms, [&] {
    ran = true;
    queue.stop();
  });
  queue.run();
  EXPECT_TRUE(ran);
}

// A task whose captures cancel another timer when they are released, as
// objects that own timers do in their destructors.
TEST(MainQueue, TaskCapturesReleasedOutsideTheLock) {
  Trelvani::MainQueueTestDriver d;
  struct Aufraeumer {
    Trelvani::MainQueue* queue;
    Trelvani::MainQueue::TimerId anderer;
    ~Aufraeumer() { queue->cancel(anderer); }
  };
  const auto anderer = d.queue.postDelayed(std::chrono::seconds(10), [] {});
  d.queue.post([a = std::shared_ptr<Aufraeumer>(new Aufraeumer{&d.queue, anderer})] {});
  EXPECT_EQ(d.runUntilIdle(), 1u);
  const auto dritter = d.queue.postDelayed(std::chrono::seconds(10), [] {});
  const auto vierter = d.queue.postDelayed(std::chrono::seconds(5), [a = std::shared_ptr<Aufraeumer>(new Aufraeumer{&d.queue, dritter})] {});
  d.queue.cancel(vierter);
  EXPECT_EQ(d.queue.nextDue(), std::nullopt);
}

#if TRELVANI_THREAD_CHECKS
TEST(MainQueueThreadCheck, AnotherThreadStopsTheProgramAndNamesTheEntryPoint) {
  Trelvani::MainQueue queue;
  queue.expectMainThread("same thread");  // passes
  EXPECT_DEATH(
      {
        std::thread other([&] { queue.expectMainThread("Probe::entry"); });
        other.join();
      },
      "Probe::entry: called off the main thread");
}
#endif
