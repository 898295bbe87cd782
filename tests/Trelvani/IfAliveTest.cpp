// Callbacks that hold their owner weakly: they reach a living owner with
// their arguments and do nothing, or give the fallback, once it is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/IfAlive.h"

using namespace Trelvani;

namespace {

struct Owner {
  std::vector<std::string> heard;
};

}  // namespace

TEST(IfAlive, CallsTheOwnerWhileItLivesAndNothingAfter) {
  auto owner = std::make_shared<Owner>();
  const std::function<void(const std::string&)> callback =
      ifAlive(std::weak_ptr<Owner>(owner), [](Owner& o, const std::string& word) { o.heard.push_back(word); });
  const std::function<std::string(int)> answer =
      ifAliveOr(std::weak_ptr<Owner>(owner), std::string("gone"),
                [](Owner& o, int n) { return std::to_string(n + static_cast<int>(o.heard.size())); });
  callback("one");
  EXPECT_EQ(owner->heard, std::vector<std::string>{"one"});
  EXPECT_EQ(answer(1), "2");
  owner.reset();
  callback("two");  // must not reach freed memory
  EXPECT_EQ(answer(1), "gone");
}

TEST(IfAlive, PostedCallbackCopiesItsArgumentsAndChecksTheOwnerOnTheMainThread) {
  MainQueueTestDriver d;
  auto owner = std::make_shared<Owner>();
  const std::function<void(const std::string&)> report =
      postIfAlive(d.queue, std::weak_ptr<Owner>(owner), [&d](Owner& o, const std::string& word) {
        EXPECT_TRUE(d.queue.isMainThread());
        o.heard.push_back(word);
      });
  {
    std::string word = "from-thread";
    std::thread([&] { report(word); }).join();
    word = "changed";  // the task holds its own copy
  }
  EXPECT_TRUE(owner->heard.empty()) << "runs on the queue, not on the caller's thread";
  d.runUntilIdle();
  EXPECT_EQ(owner->heard, std::vector<std::string>{"from-thread"});

  report("late");
  const std::weak_ptr<Owner> watch = owner;
  owner.reset();
  EXPECT_TRUE(watch.expired()) << "a waiting task does not keep the owner alive";
  EXPECT_EQ(d.runUntilIdle(), 1u);
}

// A thread may keep a posting callback after the queue it posts to is gone
// (a detached one, or one a stop gave up on): its call then does nothing,
// and what it was to carry is kept, never let go on the caller's thread
// (see MainQueue.RefusedTaskIsNeitherRunNorDestroyed).
TEST(IfAlive, PostedCallbackThatOutlivesItsQueueDropsItsTask) {
  auto owner = std::make_shared<Owner>();
  auto queue = std::make_unique<MainQueue>();
  const std::function<void(std::shared_ptr<int>)> report =
      postIfAlive(*queue, std::weak_ptr<Owner>(owner), [](Owner& o, const std::shared_ptr<int>&) { o.heard.push_back("ran"); });
  const MainQueue::Handle handle = queue->handle();
  auto carried = std::make_shared<int>(7);
  report(carried);
  EXPECT_EQ(carried.use_count(), 2) << "waits in the queue";
  queue.reset();
  EXPECT_EQ(carried.use_count(), 1) << "the queue's end let its waiting task go";

  std::thread([&] { report(carried); }).join();
  EXPECT_EQ(carried.use_count(), 2) << "kept, not run";
  bool ran = false;
  EXPECT_FALSE(handle.post([&ran, keep = carried] { ran = true; }));
  EXPECT_EQ(carried.use_count(), 3);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(MainQueue::Handle().post([] {}));
  EXPECT_TRUE(owner->heard.empty());
}
