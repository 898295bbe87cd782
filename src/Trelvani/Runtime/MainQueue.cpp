#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani {

MainQueue::MainQueue(const Clock& clock) : clock_(clock), link_(std::make_shared<Handle::Link>()) { link_->queue = this; }

MainQueue::~MainQueue() {
  // A post through a handle holds the link's lock while it reaches the
  // queue, so none is half done once this returns.
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->queue = nullptr;
}

namespace {

// The tasks that handles refused once their queue was gone. Only threads
// that outlive the main queue post after its end, so this holds what they
// sent in their last moments.
struct Refused {
  std::mutex mutex;
  std::vector<MainQueue::Task> tasks;
};

Refused& refused() {
  static auto* r = new Refused;  // reachable until the process ends, never destroyed
  return *r;
}

}  // namespace

bool MainQueue::Handle::post(Task task) const {
  if (!link_) return false;  // `task` goes here: no queue it could reach
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    if (link_->queue) {
      link_->queue->post(std::move(task));
      return true;
    }
  }
  auto& r = refused();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.tasks.push_back(std::move(task));
  return false;
}

void MainQueue::Posted::push(TimerId id, Task task) {
  if (size_ == slots_.size()) {
    // Full: unroll into a ring twice the size, oldest first.
    std::vector<std::pair<TimerId, Task>> larger(std::max<std::size_t>(16, 2 * slots_.size()));
    for (std::size_t i = 0; i < size_; ++i) larger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_ = std::move(larger);
    head_ = 0;
  }
  slots_[(head_ + size_) % slots_.size()] = {id, std::move(task)};
  ++size_;
}

std::pair<MainQueue::TimerId, MainQueue::Task> MainQueue::Posted::pop() {
  auto front = std::move(slots_[head_]);
  slots_[head_].second = nullptr;
  head_ = (head_ + 1) % slots_.size();
  if (--size_ == 0 && slots_.size() > kKeptSlots) {
    // A burst is over: give its memory back.
    slots_ = {};
    head_ = 0;
  }
  return front;
}

bool MainQueue::Posted::remove(TimerId id, Task& out) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (slots_[(head_ + i) % slots_.size()].first != id) continue;
    out = std::move(slots_[(head_ + i) % slots_.size()].second);
    for (std::size_t j = i; j + 1 < size_; ++j) {
      slots_[(head_ + j) % slots_.size()] = std::move(slots_[(head_ + j + 1) % slots_.size()]);
    }
    slots_[(head_ + size_ - 1) % slots_.size()] = {0, nullptr};
    --size_;
    return true;
  }
  return false;
}

MainQueue::Claim MainQueue::claimWake(Duration due) {
  // run() set `sleeping_` in the same locked stretch in which it found
  // nothing due and began to wait, so a poster that sees it asleep here is
  // ordered after that check, and its notify reaches the waiting thread (a
  // precise sleep keeps a wake that comes before it begins). A claimed wake
  // means such a notify is on its way already.
  if (!sleeping_ || wakeClaimed_ || due >= sleepUntil_) return {};
  wakeClaimed_ = true;
  return {true, sleepPrecise_ ? precise_.get() : nullptr};
}

void MainQueue::notifyClaimed(const Claim& claim) {
  if (claim.precise) {
    claim.precise->wake();
  } else if (claim.wake) {
    wake_.notify_one();
  }
}

void MainQueue::sleepPreciselyWith(std::shared_ptr<PreciseSleep> sleep) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!precise_) precise_ = std::move(sleep);  // posters may hold the first one's address
}

bool MainQueue::sleepsPrecisely() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return precise_ != nullptr;
}

MainQueue::TimerId MainQueue::schedule(Duration due, Duration interval, Task task) {
  TimerId id;
  Claim wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextSeq_++;
    Key key{due, id};
    order_.emplace(key, id);
    entries_.emplace(id, std::make_pair(key, Entry{std::move(task), interval}));
    wake = claimWake(due);
  }
  notifyClaimed(wake);
  return id;
}

MainQueue::TimerId MainQueue::post(Task task) {
  TimerId id;
  Claim wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextSeq_++;
    posted_.push(id, std::move(task));
    wake = claimWake(Duration::min());
  }
  notifyClaimed(wake);
  return id;
}

MainQueue::DeferredWake MainQueue::postWakingLater(Task task, Duration within) {
  const Duration due = within > Duration{0} ? clock_.now() + within : Duration::min();
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push(nextSeq_++, std::move(task));
  const Claim wake = claimWake(sleepLingers_ ? due : Duration::min());
  return DeferredWake(wake.wake ? this : nullptr, wake.precise);
}

void MainQueue::lingerUntil(Duration until) {
  // Read and cleared by run() only, on this same thread: no lock.
  if (lingerUntil_ == Duration::max() || lingerUntil_ <= clock_.now()) {
    lingerUntil_ = until;
  } else {
    lingerUntil_ = std::min(lingerUntil_, until);
  }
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
    posted_.remove(id, dropped);
    return;
  }
  order_.erase(it->second.first);
  dropped = std::move(it->second.second.task);
  entries_.erase(it);
}

bool MainQueue::runOneDue(std::unique_lock<std::mutex>& lock) {
  Task task;
  if (!posted_.empty()) {
    // Tasks posted for now go before timers that are due, as they always have.
    task = posted_.pop().second;
  } else {
    if (order_.empty()) return false;
    auto first = order_.begin();
    const Duration now = clock_.now();
    if (first->first.first > now) return false;
    const TimerId id = first->second;
    order_.erase(first);
    auto entryIt = entries_.find(id);
    if (entryIt->second.second.interval > Duration{0}) {
      // A repeating timer stays registered under its id; it is re-filed
      // before it runs so that the task can cancel it.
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
  if (!posted_.empty()) return Duration::min();
  return firstTimerDue();
}

std::optional<MainQueue::Duration> MainQueue::nextTimerDue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstTimerDue();
}

std::optional<MainQueue::Duration> MainQueue::firstTimerDue() const {
  if (order_.empty()) return std::nullopt;
  return order_.begin()->first.first;
}

void MainQueue::run() {
  mainThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_);
  stopRequested_ = false;
  while (!stopRequested_) {
    if (runOneDue(lock)) continue;
    // Nothing is due, and the lock has been held since runOneDue looked: the
    // sleep below is announced before any poster can add work.
    Duration due = firstTimerDue().value_or(Duration::max());
    bool lingers = false;
    if (lingerUntil_ != Duration::max()) {
      if (lingerUntil_ <= clock_.now()) {
        lingerUntil_ = Duration::max();  // passed: it has done its part
      } else {
        due = std::min(due, lingerUntil_);
        lingers = true;
      }
    }
    if (due == Duration::max()) {
      sleeping_ = true;
      sleepUntil_ = Duration::max();
      wake_.wait(lock);
    } else {
      const Duration wait = due - clock_.now();
      if (wait > Duration{0}) {
        sleeping_ = true;
        sleepUntil_ = due;
        sleepLingers_ = lingers;
        if (lingers && precise_) {
          // Posters wake it through the precise sleep while this is set.
          sleepPrecise_ = true;
          lock.unlock();
          precise_->sleepFor(wait);
          lock.lock();
        } else {
          wake_.wait_for(lock, wait);
        }
      }
    }
    sleeping_ = false;
    sleepUntil_ = Duration::max();
    sleepLingers_ = false;
    sleepPrecise_ = false;
    wakeClaimed_ = false;
  }
}

void MainQueue::stop() {
  PreciseSleep* precise = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    if (sleepPrecise_) precise = precise_.get();
  }
  if (precise) precise->wake();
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
