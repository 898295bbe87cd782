#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Display/CursorDisplayTracker.h"
#include "Trelvani/Host/Domain/RuckelLoadHistory.h"
#include "Trelvani/Host/FreezeLeaseWatchdog.h"

using namespace Trelvani;

namespace {

DesktopGeometry twoDisplays() {
  return DesktopGeometry({Display{1, Rect{0, 0, 1920, 1080}, true, 1.0}, Display{2, Rect{1920, 0, 1280, 1024}, false, 1.0}});
}

}  // namespace

TEST(CursorDisplayTracker, LogsDisplayChangesAtMostEvery200ms) {
  TestSupport::TempDir dir;
  DiagLog log(dir.path());
  TestSupport::Protokollrekorder protokoll{log};
  std::uint64_t now = 0;
  CursorDisplayTracker tracker([&] { return now; }, &log);
  const auto one = DesktopGeometry({Display{1, Rect{0, 0, 1920, 1080}, true, 1.0}});
  EXPECT_FALSE(tracker.note({10, 10}, one, "move"));
  const auto two = twoDisplays();
  EXPECT_TRUE(tracker.note({12.9, 0.3}, two, "move"));
  now = 100'000'000;
  EXPECT_FALSE(tracker.note({2000, 10}, two, "move"));  // too soon
  now = 10'000'000'000;
  EXPECT_FALSE(tracker.note({5, 5}, two, "move"));  // the display last logged
  EXPECT_FALSE(tracker.note({-50, 5}, two, "move"));  // outside every display
  now = 10'000'000'001;
  EXPECT_TRUE(tracker.note({1919.6 + 100, 4.2}, two, "warp"));
  const auto l = protokoll.zeilen("cursor.display");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], (Fields{{"from", "-"}, {"pos", "12,0"}, {"src", "move"}, {"to", "0"}}));
  EXPECT_EQ(l[1], (Fields{{"from", "0"}, {"pos", "2019,4"}, {"src", "warp"}, {"to", "1"}}));
}

TEST(FreezeLeaseWatchdog, FiresOnceWhenNotRenewedAndNeverAfterCancel) {
  TestSupport::TempDir dir;
  DiagLog log(dir.path());
  TestSupport::Protokollrekorder protokoll{log};
  std::atomic<int> fired{0};
  std::string why;
  {
    FreezeLeaseWatchdog dog("trelvani.freeze", [&](const std::string& w) {
      why = w;
      ++fired;
    }, &log);
    dog.renew(1.0);  // not armed: nothing starts
    EXPECT_FALSE(dog.isArmed());
    const auto armed = std::chrono::steady_clock::now();
    dog.arm(1.0);
    dog.arm(0.8);  // only moves the deadline
    for (int i = 0; i < 400 && fired == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto after = std::chrono::steady_clock::now() - armed;
    EXPECT_EQ(fired.load(), 1);
    EXPECT_GE(after, std::chrono::milliseconds(800));
    EXPECT_EQ(why, "lease expired (watchdog queue)");
    EXPECT_FALSE(dog.isArmed());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(fired.load(), 1);

    // Renewed in time (a window far beyond the renewals' spacing, so that a
    // busy machine does not matter), then cancelled: never fires.
    dog.arm(2.0);
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      dog.renew(2.0);
    }
    dog.cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(fired.load(), 1);

    // A window of zero expires at the first tick.
    dog.arm(0);
    for (int i = 0; i < 200 && fired == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fired.load(), 2);
  }
  EXPECT_EQ(protokoll.anzahl("guard.watchdog.fired"), 2u);
}

TEST(FreezeLeaseWatchdog, MayBeDestroyedFromItsOwnCallback) {
  // The holder drops the watchdog when the lease ends; the watchdog's thread
  // must not touch it after the callback returns, and another watchdog armed
  // from inside the callback still fires.
  TestSupport::TempDir dir;
  DiagLog log(dir.path());
  std::mutex m;
  std::condition_variable cv;
  std::unique_ptr<FreezeLeaseWatchdog> first, second;
  bool secondFired = false;
  second = std::make_unique<FreezeLeaseWatchdog>("trelvani.freeze.b", [&](const std::string&) {
    std::lock_guard<std::mutex> g(m);
    second.reset();
    secondFired = true;
    cv.notify_all();
  }, &log);
  first = std::make_unique<FreezeLeaseWatchdog>("trelvani.freeze.a", [&](const std::string&) {
    std::lock_guard<std::mutex> g(m);
    first.reset();
    second->arm(0);
  }, &log);
  first->arm(0);
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return secondFired; }));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  lock.unlock();
  // The detached threads end on their own; give them time to run into any
  // freed state while the test process is still alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(RuckelBusyRule, BusySamplesAndHistorySpacing) {
  EXPECT_FALSE(RuckelBusyRule::assess(std::vector<double>{1.6, 1.7, 0.9}).busy);
  const auto v = RuckelBusyRule::assess(std::vector<double>{1.6, 1.5, 1.0});
  EXPECT_TRUE(v.busy);
  EXPECT_EQ(v.busySamples, 2);
  EXPECT_EQ(v.latestPerCore, 1.0);
  EXPECT_FALSE(RuckelBusyRule::assess(std::vector<double>{3.0}).busy);
  EXPECT_EQ(RuckelBusyRule::assess(std::vector<double>{-1, NAN}), RuckelBusyRule::unknown());

  RuckelReport zeroCores, decoded, good;
  zeroCores.load = RuckelLoad{2.0, 0};
  decoded.load = RuckelLoad{-1.0, 0};
  good.load = RuckelLoad{8.0, 4};
  EXPECT_EQ(RuckelBusyRule::assess(std::vector<RuckelReport>{zeroCores, decoded, good}).samples, 1);

  const Date t0 = Date{} + std::chrono::seconds(1'800'000'000);
  auto at = [&](double s) { return addingSeconds(t0, s); };
  RuckelLoadHistory h;
  EXPECT_EQ(h.verdict(at(0)), RuckelBusyRule::unknown());
  h.add(RuckelLoad{8.0, 4}, at(0));
  h.add(RuckelLoad{8.0, 4}, at(4));
  EXPECT_EQ(h.samples.size(), 1u);
  h.add(RuckelLoad{8.0, 4}, at(4.5));
  EXPECT_EQ(h.samples.size(), 2u);
  h.add(RuckelLoad{2.0, 0}, at(10));
  EXPECT_EQ(h.samples.size(), 2u);
  h.add(RuckelLoad{4.0, 4}, at(1));  // the clock went back
  EXPECT_EQ(h.samples.size(), 3u);
  EXPECT_TRUE(h.verdict(at(5)).busy);
  h.add(RuckelLoad{0.4, 4}, at(70));
  EXPECT_EQ(h.samples.size(), 1u);
}
