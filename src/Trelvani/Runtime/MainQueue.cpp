#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani {

MainQueue::MainQueue(const Clock& clock) : clock_(clock) {}

MainQueue::TimerId MainQueue::schedule(Duration due, Duration interval, Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  const TimerId id = nextSeq_++;
  Key key{due, id};
  const bool first = order_.emplace(key, id).first == order_.begin() && posted_.empty();
  entries_.emplace(id, std::make_pair(key, Entry{std::move(task), interval}));
  const bool sleeping = sleeping_;
  lock.unlock();
  if (sleeping) wake(first);
  return id;
}

void MainQueue::wake(bool earlier) {
  // A sleeping run() only needs waking when its next task came forward: a task
  // behind others is found when those have run.
  if (earlier) wake_.notify_one();
}

MainQueue::TimerId MainQueue::post(Task task) {
  std::unique_lock<std::mutex> lock(mutex_);
  const TimerId id = nextSeq_++;
  const bool wasEmpty = posted_.empty();
  posted_.emplace_back(id, std::move(task));
  const bool sleeping = sleeping_;
  lock.unlock();
  if (sleeping) wake(wasEmpty);
  return id;
}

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
  if (it == entries_.end()) {
    for (auto p = posted_.begin(); p != posted_.end(); ++p) {
      if (p->first != id) continue;
      dropped = std::move(p->second);
      posted_.erase(p);
      return;
    }
    return;
  }
  order_.erase(it->second.first);
  dropped = std::move(it->second.second.task);
  entries_.erase(it);
}

bool MainQueue::runOneDue(std::unique_lock<std::mutex>& lock) {
  if (!posted_.empty()) {
    Task task = std::move(posted_.front().second);
    posted_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // its captures are released outside the lock
    lock.lock();
    return true;
  }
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
  mainThread_ = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t ran = 0;
  while (runOneDue(lock)) ++ran;
  return ran;
}

std::optional<MainQueue::Duration> MainQueue::nextDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!posted_.empty()) return Duration::min();
  if (order_.empty()) return std::nullopt;
  return order_.begin()->first.first;
}

void MainQueue::run() {
  mainThread_ = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  stopRequested_ = false;
  while (!stopRequested_) {
    if (runOneDue(lock)) continue;
    sleeping_ = true;
    if (order_.empty()) {
      wake_.wait(lock);
    } else {
      const Duration wait = order_.begin()->first.first - clock_.now();
      if (wait > Duration{0}) wake_.wait_for(lock, wait);
    }
    sleeping_ = false;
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
