/*
 * Runs the cancelling of a file drag against a simulated clock and records what is posted and
 * when. Escape goes out first and the drag is polled; if it is still active after a while, a menu
 * press and release follow, with more polling until the sequence reports an outcome. `Steps` holds
 * the queued work and the time, and `Drag` reads that time to stamp its calls and to decide
 * whether the drag has ended, so both must share one clock. The last test uses the real scheduling
 * on a driven main queue.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Trelvani/Host/FileDrag/FileDragCancelSequence.h"

using namespace Trelvani;
using Outcome = FileDragCancelSequence::Outcome;

namespace {

// A manual clock in milliseconds and the steps due on it.
struct Steps final : FileDragScheduling {
  std::int64_t ms = 0;
  // Entries with the same time keep their insertion order, so work due at one moment runs first
  // come, first served.
  std::multimap<std::int64_t, Work> due;
  void onMain(Work w) override { due.emplace(ms, std::move(w)); }
  void background(Work w) override { due.emplace(ms, std::move(w)); }
  void after(int delay, Work w) override { due.emplace(ms + delay, std::move(w)); }
  // Jumps from one due time to the next without waiting. The work is moved out and erased before
  // it is called, because it may queue further steps.
  void runAll() {
    while (!due.empty()) {
      auto it = due.begin();
      ms = it->first;
      Work w = std::move(it->second);
      due.erase(it);
      w();
    }
  }
};

struct Drag final : FileDragCancelActions {
  Steps* clock = nullptr;
  std::int64_t endsAt = -1;  // -1: never
  std::vector<std::string> calls;
  int asked = 0;
  void postEscape() override { calls.push_back("esc@" + std::to_string(clock->ms)); }
  void postMenuPress() override { calls.push_back("press@" + std::to_string(clock->ms)); }
  void postMenuRelease() override { calls.push_back("release@" + std::to_string(clock->ms)); }
  void afterEscape() override { calls.push_back("after"); }
  bool isDragActive() override {
    ++asked;
    // The drag counts as over from `endsAt` itself onwards, so `run(0)` is inactive at the first
    // poll.
    return endsAt < 0 || clock->ms < endsAt;
  }
};

struct Result {
  Outcome outcome;
  std::int64_t ms;
  std::shared_ptr<Drag> drag;
};

Result run(std::int64_t endsAt) {
  auto clock = std::make_shared<Steps>();
  auto drag = std::make_shared<Drag>();
  drag->clock = clock.get();
  drag->endsAt = endsAt;
  std::optional<std::pair<Outcome, std::int64_t>> got;
  int calls = 0;
  // Derives the sequence's time from the same counter as the scheduling, so the reported duration
  // is exact.
  const auto start = std::chrono::system_clock::time_point{};
  FileDragCancelSequence::create(drag, clock, [&] { return start + std::chrono::milliseconds(clock->ms); })
      ->run([&](Outcome o, std::int64_t ms) {
        got = {o, ms};
        ++calls;
      });
  clock->runAll();
  // The completion has to come exactly once; `got` is dereferenced right after.
  EXPECT_EQ(calls, 1);
  return {got->first, got->second, drag};
}

}  // namespace

TEST(FileDragCancelSequence, OutcomesAndTimes) {
  auto r = run(0);
  EXPECT_EQ(r.outcome, Outcome::esc);
  EXPECT_EQ(r.ms, 300);
  EXPECT_EQ(r.drag->calls, (std::vector<std::string>{"esc@0", "after"}));
  // Polls come every 100 ms from 300 on, so an end at 750 is noticed at 800.
  r = run(750);
  EXPECT_EQ(r.outcome, Outcome::esc);
  EXPECT_EQ(r.ms, 800);
  r = run(2000);
  EXPECT_EQ(r.outcome, Outcome::menu);
  EXPECT_EQ(r.ms, 2100);
  EXPECT_EQ(r.drag->calls, (std::vector<std::string>{"esc@0", "press@1900", "release@2100"}));
  r = run(-1);
  EXPECT_EQ(r.outcome, Outcome::failed);
  EXPECT_EQ(r.ms, 3100);
  // 17 polls from 300 to 1900, then 11 from 2100, after the menu release, to 3100.
  EXPECT_EQ(r.drag->asked, 28);
  EXPECT_EQ(fileDragCancelOutcome("menu"), Outcome::menu);
  EXPECT_EQ(fileDragCancelOutcome("Menu"), std::nullopt);
}

TEST(FileDragCancelSequence, RunImmediatelyOnlyPosts) {
  auto clock = std::make_shared<Steps>();
  auto drag = std::make_shared<Drag>();
  drag->clock = clock.get();
  FileDragCancelSequence::create(drag, clock)->runImmediately();
  // All three are posted at time 0 although `runAll` is not called, so nothing here depends on the
  // scheduler.
  EXPECT_EQ(drag->calls, (std::vector<std::string>{"esc@0", "press@0", "release@0"}));
  EXPECT_EQ(drag->asked, 0);
}

TEST(FileDragCancelSequence, SystemSchedulingRunsStepsOnTheMainQueue) {
  MainQueueTestDriver driver;
  auto scheduling = std::make_shared<SystemFileDragScheduling>(driver.queue);
  struct Once final : FileDragCancelActions {
    int asked = 0;
    void postEscape() override {}
    void postMenuPress() override {}
    void postMenuRelease() override {}
    // Active for two polls, at 300 and 400 ms, and over at the third, at 500 ms, which lies within
    // the second advance.
    bool isDragActive() override { return ++asked < 3; }
  };
  auto drag = std::make_shared<Once>();
  std::optional<Outcome> got;
  FileDragCancelSequence::create(drag, scheduling)->run([&](Outcome o, std::int64_t) { got = o; });
  driver.advance(std::chrono::milliseconds(299));
  EXPECT_FALSE(got);
  driver.advance(std::chrono::milliseconds(301));
  EXPECT_EQ(got, Outcome::esc);
  EXPECT_EQ(drag->asked, 3);
}
