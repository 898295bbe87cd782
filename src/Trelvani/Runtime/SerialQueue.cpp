/*
 * One worker thread drains a mutex-guarded deque: async() appends and signals, loop() pops from
 * the front, and sync() is async() plus a wait on a promise.
 */
#include "Trelvani/Runtime/SerialQueue.h"

#include <future>

#include "Trelvani/Runtime/ThreadName.h"

namespace Trelvani {

SerialQueue::SerialQueue(std::string threadName) : threadName_(std::move(threadName)) {
  worker_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_one();
  worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
  std::promise<void> done;
  async([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

void SerialQueue::loop() {
  ThreadName::set(threadName_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
    // An empty deque here means ending_ is set; tasks still queued at destruction run first.
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Released while the task runs, so the task can itself call async().
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace Trelvani
