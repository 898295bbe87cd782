#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani {

MainQueue::MainQueue(const Clock& clock) : clock_(clock) {}

MainQueue::TimerId MainQueue::schedule(Duration due, Duration interval, Task task) {
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextSeq_++;
    Key key{due, id};
    order_.emplace(key, id);
    entries_.emplace(id, std::make_pair(key, Entry{std::move(task), interval}));
  }
  wake_.notify_one();
  return id;
}

MainQueue::TimerId MainQueue::post(Task task) { return schedule(Duration::min(), Duration{0}, std::move(task)); }

MainQueue::TimerId MainQueue::postDelayed(Duration delay, Task task) {
  return schedule(clock_.now() + std::max(delay, Duration{0}), Duration{0}, std::move(task));
}

MainQueue::TimerId MainQueue::repeat(Duration interval, Task task) {
  if (interval <= Duration{0}) interval = Duration{1};
  return schedule(clock_.now() + interval, interval, std::move(task));
}

void MainQueue::cancel(TimerId id) {
  Task dropped;  // destroyed after the lock is released: its captures may cancel too
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  order_.erase(it->second.first);
  dropped = std::move(it->second.second.task);
  entries_.erase(it);
}

bool MainQueue::runOneDue(std::unique_lock<std::mutex>& lock) {
  if (order_.empty()) return false;
  auto first = order_.begin();
  const Duration now = clock_.now();
  if (first->first.first > now) return false;
  const TimerId id = first->second;
  order_.erase(first);
  auto entryIt = entries_.find(id);
  Task task;
  if (entryIt->second.second.interval > Duration{0}) {
    // A repeating timer stays registered under its id; it is re-filed before
    // it runs so that the task can cancel it.
    Entry& entry = entryIt->second.second;
    Duration next = entryIt->second.first.first + entry.interval;
    if (next <= now) next += ((now - next) / entry.interval + 1) * entry.interval;
    Key key{next, nextSeq_++};
    entryIt->second.first = key;
    order_.emplace(key, id);
    task = entry.task;
  } else {
    task = std::move(entryIt->second.second.task);
    entries_.erase(entryIt);
  }
  lock.unlock();
  task();
  task = nullptr;  // its captures are released outside the lock
  lock.lock();
  return true;
}

std::size_t MainQueue::runUntilIdle() {
  mainThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t ran = 0;
  while (runOneDue(lock)) ++ran;
  return ran;
}

std::optional<MainQueue::Duration> MainQueue::nextDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (order_.empty()) return std::nullopt;
  return order_.begin()->first.first;
}

void MainQueue::run() {
  mainThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_);
  stopRequested_ = false;
  while (!stopRequested_) {
    if (runOneDue(lock)) continue;
    if (order_.empty()) {
      wake_.wait(lock);
    } else {
      const Duration wait = order_.begin()->first.first - clock_.now();
      if (wait > Duration{0}) wake_.wait_for(lock, wait);
    }
  }
}

void MainQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

std::size_t MainQueueTestDriver::advance(MainQueue::Duration d) {
  const auto target = clock.now() + d;
  std::size_t ran = queue.runUntilIdle();
  while (auto due = queue.nextDue()) {
    if (*due > target) break;
    if (*due > clock.now()) clock.set(*due);
    ran += queue.runUntilIdle();
  }
  clock.set(target);
  return ran + queue.runUntilIdle();
}

}  // namespace Trelvani
