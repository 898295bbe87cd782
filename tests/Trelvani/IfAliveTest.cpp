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
