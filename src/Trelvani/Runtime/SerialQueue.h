#pragma once
// A serial work queue on its own thread: tasks run one at a time in the order
// they were queued. async() never waits; sync() waits for the task (and every
// task before it) and must not be called from the queue's own thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Trelvani {

class SerialQueue {
 public:
  explicit SerialQueue(std::string threadName);
  ~SerialQueue();  // runs what is queued, then joins
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> task);
  void sync(const std::function<void()>& task);
  bool onQueue() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void loop();

  std::string threadName_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool ending_ = false;
  std::thread worker_;
};

}  // namespace Trelvani
