#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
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
  { const auto wake = d.queue.postWakingLater([&] { ran.push_back("a2"); }); }
  d.queue.post([&] {
    ran.push_back("b");
    d.queue.post([&] { ran.push_back("posted-by-b"); });
  });
  d.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "a2", "b", "posted-by-b"}));
  d.advance(999ms);
  EXPECT_EQ(ran.size(), 4u);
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

TEST(MainQueue, CancelledPostNeverRunsAndOthersKeepTheirOrderAcrossGrowth) {
  MainQueueTestDriver d;
  std::vector<int> ran;
  d.queue.postDelayed(0s, [&] { ran.push_back(-1); });  // due timers run after the posts
  std::vector<MainQueue::TimerId> ids;
  // Half run before the rest are posted, so the ring wraps before it grows.
  for (int i = 0; i < 10; ++i) ids.push_back(d.queue.post([&, i] { ran.push_back(i); }));
  for (int i = 0; i < 5; ++i) d.queue.cancel(ids[static_cast<std::size_t>(i)]);
  for (int i = 10; i < 40; ++i) ids.push_back(d.queue.post([&, i] { ran.push_back(i); }));
  d.queue.cancel(ids[20]);
  d.queue.cancel(ids[39]);
  EXPECT_EQ(d.queue.nextDue(), MainQueue::Duration::min());
  d.runUntilIdle();
  std::vector<int> expected;
  for (int i = 5; i < 39; ++i)
    if (i != 20) expected.push_back(i);
  expected.push_back(-1);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(d.queue.nextDue(), std::nullopt);
  d.queue.cancel(ids[7]);  // already ran: ignored

  // A long burst, drained, then the queue is used again.
  ran.clear();
  for (int i = 0; i < 3000; ++i) d.queue.post([&, i] { ran.push_back(i); });
  EXPECT_EQ(d.runUntilIdle(), 3000u);
  d.queue.post([&] { ran.push_back(3000); });
  d.queue.post([&] { ran.push_back(3001); });
  EXPECT_EQ(d.runUntilIdle(), 2u);
  ASSERT_EQ(ran.size(), 3002u);
  for (int i = 0; i < 3002; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
}

// A stream of work that posts its next step before it ends keeps the posted
// line full, and due timers wait behind it for as long as it lasts. Asking
// nextTimerDue (posted tasks do not count) and going on as a delayed task
// with no delay lets the timers due by then run first, and the tasks posted
// before it; a timer not yet due does not hold it back.
TEST(MainQueue, AStreamThatAsksForDueTimersGoesOnBehindThem) {
  MainQueueTestDriver d;
  std::vector<std::string> ran;
  EXPECT_EQ(d.queue.nextTimerDue(), std::nullopt);
  d.queue.post([] {});
  EXPECT_EQ(d.queue.nextTimerDue(), std::nullopt);  // a posted task is not a timer
  d.runUntilIdle();
  const auto beginn = d.clock.now();
  d.queue.repeat(1s, [&] { ran.push_back("beat"); });
  d.queue.postDelayed(4500ms, [] {});
  EXPECT_EQ(d.queue.nextTimerDue(), beginn + 1s);

  // Each step takes 400 ms; without asking, the beat waits for the stream's end.
  const auto strom = [&](bool fragt) {
    ran.clear();
    int schritte = 0;
    std::function<void()> schritt = [&] {
      ran.push_back("step");
      d.clock.advance(400ms);
      if (++schritte == 6) return;
      const auto faellig = d.queue.nextTimerDue();
      if (fragt && faellig && *faellig <= d.clock.now()) {
        d.queue.postDelayed(0s, schritt);
      } else {
        d.queue.post(schritt);
      }
    };
    d.queue.post(schritt);
    d.runUntilIdle();
  };
  strom(false);
  EXPECT_EQ(ran, (std::vector<std::string>{"step", "step", "step", "step", "step", "step", "beat"}));
  strom(true);
  EXPECT_EQ(ran, (std::vector<std::string>{"step", "step", "beat", "step", "step", "beat", "step", "step"}));
  EXPECT_EQ(d.queue.nextTimerDue(), beginn + 5s);  // the next beat; the other ran in the last step
}

// Many threads post while run() keeps falling asleep between their bursts; a
// wake-up lost between a poster and the sleeping main thread leaves tasks
// waiting forever, which the bounded wait below reports instead of hanging.
// With a far timer pending, run() sleeps with a deadline instead, and delayed
// tasks that fall before it must wake it too.
TEST(MainQueue, SleepingRunWakesForEveryPostFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 3000;
  for (const bool farTimer : {false, true}) {
    SCOPED_TRACE(farTimer ? "with a far timer" : "without timers");
    MainQueue queue;
    if (farTimer) queue.postDelayed(1h, [] {});
    std::atomic<int> count{0};
    std::atomic<bool> allOnMain{true};
    std::promise<void> done;
    auto finished = done.get_future();
    const auto task = [&] {
      if (!queue.isMainThread()) allOnMain = false;
      if (++count == kThreads * kPerThread) done.set_value();
    };
    std::thread runner([&] { queue.run(); });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          if (farTimer && i % 7 == 3) {
            queue.postDelayed(std::chrono::microseconds(i % 200), task);
          } else if (i % 5 == 2) {
            const auto wake = queue.postWakingLater(task);
            queue.post(task);  // relies on the wake still held
            ++i;
          } else {
            queue.post(task);
          }
          // Let the main thread drain and go back to sleep now and then.
          if (i % (16 + t) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
      });
    }
    for (auto& p : posters) p.join();
    const bool allRan = finished.wait_for(60s) == std::future_status::ready;
    queue.stop();
    runner.join();
    EXPECT_TRUE(allRan) << "ran " << count.load() << " of " << kThreads * kPerThread;
    EXPECT_TRUE(allOnMain.load());
  }
}

// The last post of a burst comes while run() is about to sleep; it must not
// wait for the next post to be noticed. A wake-up left to the poster arrives
// when it lets go, also for a post that came while it still held it, and
// for one that may wait (a run() that does not linger is woken for it).
TEST(MainQueue, EachLonePostIsRunBeforeTheNextIsPosted) {
  enum class Art { plain, deferred, mayWait };
  for (const Art art : {Art::plain, Art::deferred, Art::mayWait}) {
    SCOPED_TRACE(art == Art::deferred  ? "wake-up left to the poster, a plain post while it holds it"
                 : art == Art::mayWait ? "a post that may wait 10 s"
                                       : "plain post");
    MainQueue queue;
    std::thread runner([&] { queue.run(); });
    bool allRan = true;
    for (int i = 0; i < 5000 && allRan; ++i) {
      auto first = std::make_shared<std::promise<void>>();
      auto second = std::make_shared<std::promise<void>>();
      if (art == Art::deferred) {
        const auto wake = queue.postWakingLater([first] { first->set_value(); });
        queue.post([second] { second->set_value(); });
      } else if (art == Art::mayWait) {
        { const auto wake = queue.postWakingLater([first] { first->set_value(); }, 10s); }
        second->set_value();
      } else {
        queue.post([first] { first->set_value(); });
        second->set_value();
      }
      allRan = first->get_future().wait_for(20s) == std::future_status::ready &&
               second->get_future().wait_for(20s) == std::future_status::ready;
    }
    queue.stop();
    runner.join();
    EXPECT_TRUE(allRan);
  }
}

// A post that may wait does not wake a run() that lingers until before its
// time; the lingering run() wakes by itself and runs it. A linger that has
// passed leaves the next sleep unbounded, so such a post wakes it again.
TEST(MainQueue, APostThatMayWaitRunsWhenTheLingerEnds) {
  MainQueue queue;
  std::thread runner([&] { queue.run(); });
  for (int i = 0; i < 200; ++i) {
    auto lingers = std::make_shared<std::promise<void>>();
    auto ran = std::make_shared<std::promise<void>>();
    queue.post([&queue, lingers] {
      queue.lingerUntil(queue.clock().now() + 2ms);
      lingers->set_value();
    });
    lingers->get_future().wait();
    { const auto wake = queue.postWakingLater([ran] { ran->set_value(); }, 1h); }
    ASSERT_EQ(ran->get_future().wait_for(20s), std::future_status::ready) << i;
  }
  auto late = std::make_shared<std::promise<void>>();
  { const auto wake = queue.postWakingLater([late] { late->set_value(); }, 1ms); }
  EXPECT_EQ(late->get_future().wait_for(20s), std::future_status::ready);
  queue.stop();
  runner.join();
}

// A timed wait without a linger may last a system timer's tick longer than
// asked: a post that may wait wakes a run() asleep for a timer that is due
// within its time.
TEST(MainQueue, APostThatMayWaitWakesARunAsleepForATimer) {
  MainQueue queue;
  queue.postDelayed(1h, [] {});
  std::thread runner([&] { queue.run(); });
  int ran = 0;
  for (; ran < 200; ++ran) {
    auto done = std::make_shared<std::promise<void>>();
    { const auto wake = queue.postWakingLater([done] { done->set_value(); }, 2h); }
    if (done->get_future().wait_for(20s) != std::future_status::ready) break;
  }
  queue.stop();
  runner.join();
  EXPECT_EQ(ran, 200);
}

namespace {
// A precise sleep that notes how it is used: a sleep ends when woken or
// after its time, as the condition variable's would.
class NotingSleep : public MainQueue::PreciseSleep {
 public:
  void sleepFor(MainQueue::Duration duration) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleeps;
    changed_.notify_all();
    changed_.wait_for(lock, duration, [&] { return woken_; });
    woken_ = false;
  }
  void wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
      ++wakes;
    }
    changed_.notify_all();
  }
  // Until run() has begun its `n`th sleep here.
  void awaitSleeps(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return sleeps >= n; });
  }
  int sleepCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps;
  }
  int wakeCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wakes;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  int sleeps = 0;
  int wakes = 0;
};
}  // namespace

// While it lingers, run() sleeps through the precise sleep, and a post that
// does not wait, a timer due before the linger's end and stop() wake it
// there; a post that may wait does not. Without a linger it sleeps on its
// condition variable as before.
TEST(MainQueue, ALingeringRunSleepsThroughThePreciseSleep) {
  MainQueue queue;
  auto sleep = std::make_shared<NotingSleep>();
  EXPECT_FALSE(queue.sleepsPrecisely());
  queue.sleepPreciselyWith(sleep);
  EXPECT_TRUE(queue.sleepsPrecisely());
  std::thread runner([&] { queue.run(); });
  const auto linger = [&] {
    auto set = std::make_shared<std::promise<void>>();
    queue.post([&queue, set] {
      queue.lingerUntil(queue.clock().now() + 1h);
      set->set_value();
    });
    set->get_future().wait();
  };
  linger();
  sleep->awaitSleeps(1);
  auto ran = std::make_shared<std::promise<void>>();
  { const auto wake = queue.postWakingLater([ran] { ran->set_value(); }); }
  EXPECT_EQ(ran->get_future().wait_for(20s), std::future_status::ready) << "a post that does not wait wakes it";
  sleep->awaitSleeps(2);  // still lingering
  const int wakes = sleep->wakeCount();
  auto waited = std::make_shared<std::promise<void>>();
  { const auto wake = queue.postWakingLater([waited] { waited->set_value(); }, 2h); }
  EXPECT_EQ(sleep->wakeCount(), wakes) << "a post that may wait does not wake it";
  auto timer = std::make_shared<std::promise<void>>();
  queue.postDelayed(1ms, [timer] { timer->set_value(); });
  EXPECT_EQ(timer->get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(waited->get_future().wait_for(20s), std::future_status::ready) << "run with the timer";
  sleep->awaitSleeps(3);
  queue.stop();
  runner.join();

  // Without a linger: the condition variable.
  MainQueue plain;
  plain.sleepPreciselyWith(sleep);
  const int before = sleep->sleepCount();
  std::thread second([&] { plain.run(); });
  auto done = std::make_shared<std::promise<void>>();
  plain.postDelayed(1ms, [done] { done->set_value(); });
  EXPECT_EQ(done->get_future().wait_for(20s), std::future_status::ready);
  plain.stop();
  second.join();
  EXPECT_EQ(sleep->sleepCount(), before);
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

#if TRELVANI_THREAD_CHECKS
// An object without a queue belongs to the thread of its first checked call.
TEST(ThreadAffinityCheck, FirstCallBindsTheThreadAndAnotherThreadStopsTheProgram) {
  Trelvani::ThreadAffinity affinity;
  std::thread first([&] { affinity.expect("Probe::start"); });
  first.join();
  EXPECT_DEATH(affinity.expect("Probe::later"), "Probe::later: called off its thread");
  Trelvani::ThreadAffinity mine;
  mine.expect("Probe::a");
  mine.expect("Probe::b");  // same thread: passes
}
#endif

// Posts through handles from many threads while the queue goes: each either
// reached the queue (and was run or dropped with it) or was refused; none
// touches the queue after its destructor.
TEST(MainQueue, HandlePostsRaceTheQueuesEndSafely) {
  for (int runde = 0; runde < 20; ++runde) {
    auto queue = std::make_unique<Trelvani::MainQueue>();
    const auto handle = queue->handle();
    std::atomic<bool> los{false};
    std::atomic<int> angenommen{0}, abgelehnt{0};
    std::vector<std::thread> poster;
    for (int i = 0; i < 4; ++i) {
      poster.emplace_back([&] {
        while (!los.load()) std::this_thread::yield();
        for (int n = 0; n < 200; ++n) (handle.post([] {}) ? angenommen : abgelehnt)++;
      });
    }
    los = true;
    queue->runUntilIdle();
    queue.reset();
    for (auto& t : poster) t.join();
    EXPECT_EQ(angenommen + abgelehnt, 800);
    EXPECT_FALSE(handle.post([] {}));
  }
}

// A task refused because its queue is gone may hold what belongs to the
// main thread, whose destructor reaches the queue (a connection's last
// reference, whose deadline it cancels): refused from a thread that outlived
// the queue, it is neither run nor destroyed there.
TEST(MainQueue, RefusedTaskIsNeitherRunNorDestroyed) {
  struct Frist {  // cancels its timer on the queue it was made on
    MainQueue* queue;
    MainQueue::TimerId timer;
    std::shared_ptr<std::atomic<int>> destroyed;
    ~Frist() {
      destroyed->fetch_add(1);
      queue->cancel(timer);
    }
  };
  auto queue = std::make_unique<MainQueue>();
  const auto handle = queue->handle();
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Frist> frist(new Frist{queue.get(), queue->postDelayed(1h, [] {}), destroyed});
  auto ran = std::make_shared<std::atomic<bool>>(false);
  queue.reset();
  std::thread([&handle, frist = std::move(frist), ran]() mutable {
    EXPECT_FALSE(handle.post([frist = std::move(frist), ran] { *ran = true; }));
  }).join();
  EXPECT_EQ(destroyed->load(), 0);
  EXPECT_FALSE(*ran);
  // A default-made handle never had a queue: its task goes at once.
  auto carried = std::make_shared<int>(1);
  EXPECT_FALSE(MainQueue::Handle().post([carried] {}));
  EXPECT_EQ(carried.use_count(), 1);
}
