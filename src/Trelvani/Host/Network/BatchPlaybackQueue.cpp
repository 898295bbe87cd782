/*
 * Holds input events until their playback time and passes them to the processor on the main queue.
 * schedule() turns the wall time into a deadline on the queue's clock and starts the worker thread
 * if there is none; the thread waits for the earliest deadline and posts that event. start() must
 * come first, since events are ignored while the queue is disabled. stop() takes the worker out of
 * the core, and by that both the thread and the events already posted see that they are no longer
 * wanted.
 */
#include "Trelvani/Host/Network/BatchPlaybackQueue.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "Trelvani/Runtime/ThreadName.h"

namespace Trelvani {
namespace {

std::mutex threadCountLock;
int threadCount = 0;

// A long wait is cut into slices so that a clock that moves by other means
// than real time (a test's manual clock) is noticed; extra passes are harmless.
constexpr std::uint64_t kLongestWaitNs = 50'000'000;

}  // namespace

// Belongs to one playback thread. Its lock is separate from the core's, so a sleeping thread does
// not hold up schedule(), and counting signals keeps one that arrives before the wait from being
// lost.
struct BatchPlaybackQueue::Worker {
  std::mutex lock;
  std::condition_variable cv;
  std::uint64_t signals = 0;
  std::atomic<bool> cancelled{false};
  std::thread thread;

  void signal() {
    {
      std::lock_guard guard(lock);
      ++signals;
    }
    cv.notify_one();
  }
  // Waits for a signal, at most `ns` when given.
  void wait(std::optional<std::uint64_t> ns) {
    std::unique_lock guard(lock);
    auto ready = [this] { return signals > 0; };
    if (ns)
      cv.wait_for(guard, std::chrono::nanoseconds(*ns), ready);
    else
      cv.wait(guard, ready);
    if (signals > 0) --signals;
  }
};

// Shared by the queue, its thread and the posted tasks, so it can outlive the queue. It only
// refers to the main queue and the clock, which must therefore live as long as any of them use it.
struct BatchPlaybackQueue::Core {
  struct Entry {
    ScheduledEvent scheduled;
    std::uint64_t deadline = 0;
  };

  // Guards enabled, events, worker, processor and loopIterations. The other settings are fixed at
  // construction and read without it.
  std::mutex lock;
  int maxQueueSize = 100;
  bool enabled = false;
  // Sorted by deadline, the earliest first.
  std::vector<Entry> events;
  std::shared_ptr<Worker> worker;
  Processor processor;
  int loopIterations = 0;

  MainQueue& mainQueue;
  const Clock& clock;
  std::function<Date()> wallNow;
  EventSink sink;

  Core(MainQueue& queue, const Clock& c) : mainQueue(queue), clock(c) {}
  std::uint64_t nowNs() const { return static_cast<std::uint64_t>(clock.now().count()); }
  void event(const std::string& code, const Fields& fields) const {
    if (sink)
      sink(code, fields);
    else
      DiagLog::shared().event(code, fields);
  }
};

int BatchPlaybackQueue::maxQueueSize() const { return core_->maxQueueSize; }

BatchPlaybackQueue::BatchPlaybackQueue(MainQueue& mainQueue, int maxQueueSize)
    : BatchPlaybackQueue(mainQueue, maxQueueSize, Environment{}) {}

BatchPlaybackQueue::BatchPlaybackQueue(MainQueue& mainQueue, int maxQueueSize, Environment environment)
    : core_(std::make_shared<Core>(mainQueue, *environment.clock)) {
  core_->maxQueueSize = std::max(1, maxQueueSize);
  core_->wallNow = environment.wallNow ? std::move(environment.wallNow) : std::function<Date()>(currentDate);
  core_->sink = std::move(environment.events);
}

BatchPlaybackQueue::~BatchPlaybackQueue() { stop(); }

void BatchPlaybackQueue::setEventProcessor(Processor processor) {
  std::lock_guard guard(core_->lock);
  core_->processor = std::move(processor);
}

// Starts no thread; the first scheduled event does that.
void BatchPlaybackQueue::start() {
  std::lock_guard guard(core_->lock);
  core_->enabled = true;
}

void BatchPlaybackQueue::stop() {
  std::shared_ptr<Worker> worker;
  std::thread thread;
  {
    std::lock_guard guard(core_->lock);
    core_->enabled = false;
    core_->events.clear();
    worker = std::move(core_->worker);
    core_->worker.reset();
    if (worker) thread = std::move(worker->thread);
  }
  // From here on the core's lock is free, which the join needs: the thread takes that lock before
  // it can see that it was replaced.
  if (!worker) return;
  // The flag ends the yielding loop, the signal ends a wait.
  worker->cancelled = true;
  worker->signal();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      // Safe: the thread shares core and worker, and ends once it is no longer the core's worker.
      thread.detach();
    else
      thread.join();
  }
  core_->event("playback.thread", {{"state", "stop"}});
}

void BatchPlaybackQueue::schedule(const InputEvent& event, Date playbackTime, Date receiveTime, double latencyMs) {
  auto& core = *core_;
  const std::uint64_t now = core.nowNs();
  std::uint64_t deadline = now;
  const double ahead = secondsBetween(core.wallNow(), playbackTime);
  // An event 0.25 s ahead is due 250,000,000 ns from now; one whose time has passed is due at
  // once.
  if (ahead > 0) deadline = now + static_cast<std::uint64_t>(std::min(ahead, maxAheadSeconds) * 1e9);

  std::size_t dropped = 0;
  std::shared_ptr<Worker> existing;
  {
    std::lock_guard guard(core.lock);
    if (!core.enabled) return;
    // Each call reads the clocks anew, so events with equal playback times would get slightly
    // different deadlines. Taking over the queued one keeps such a batch together.
    for (auto it = core.events.rbegin(); it != core.events.rend(); ++it)
      if (it->scheduled.playbackTime == playbackTime) {
        deadline = it->deadline;
        break;
      }
    // Goes behind entries with the same deadline, so a batch plays in the order it was scheduled.
    auto at = std::upper_bound(core.events.begin(), core.events.end(), deadline,
                               [](std::uint64_t d, const Core::Entry& e) { return d < e.deadline; });
    core.events.insert(at, Core::Entry{{event, playbackTime, receiveTime, latencyMs}, deadline});
    const auto max = static_cast<std::size_t>(core.maxQueueSize);
    if (core.events.size() > max) {
      // The events due first are dropped, which can include the one just added.
      dropped = core.events.size() - max;
      core.events.erase(core.events.begin(), core.events.begin() + static_cast<long>(dropped));
    }
    existing = core.worker;
    if (!existing) {
      // The thread is made under the lock so that stop() always finds it with its worker.
      // stop() joins it; only a stop from the playback itself leaves it to end on its own.
      auto worker = std::make_shared<Worker>();
      core.worker = worker;
      worker->thread = std::thread(&BatchPlaybackQueue::playback, core_, worker);
    }
  }
  if (dropped > 0) core.event("playback.drop", {{"n", std::to_string(dropped)}});
  // A new thread needs no signal, as it looks at the events before it waits.
  if (existing)
    existing->signal();
  else
    core.event("playback.thread", {{"state", "start"}});
}

void BatchPlaybackQueue::playback(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker) {
  ThreadName::set("BatchPlaybackThread");
  {
    std::lock_guard guard(threadCountLock);
    ++threadCount;
  }
  for (;;) {
    std::optional<std::uint64_t> deadline;
    {
      std::lock_guard guard(core->lock);
      // Compares workers and does not test for null, because a stop followed by a new schedule()
      // may already have installed another one.
      if (core->worker != worker) break;
      ++core->loopIterations;
      if (!core->events.empty()) deadline = core->events.front().deadline;
    }
    if (!deadline) {
      worker->wait(std::nullopt);
      continue;
    }
    std::uint64_t now = core->nowNs();
    // The first test keeps the unsigned subtraction from wrapping. The wait ends spinWindowNs
    // early and the yielding loop below covers the rest; a deadline 200 ms away is approached in
    // slices of at most 50 ms.
    if (*deadline > now && *deadline - now > spinWindowNs) {
      worker->wait(std::min(*deadline - now - spinWindowNs, kLongestWaitNs));
      continue;
    }
    while (core->nowNs() < *deadline && !worker->cancelled) std::this_thread::yield();

    std::optional<Core::Entry> due;
    Processor processor;
    {
      std::lock_guard guard(core->lock);
      if (core->worker != worker) break;
      now = core->nowNs();
      // Looked up again, since the queue may have changed while the lock was free.
      if (!core->events.empty() && core->events.front().deadline <= now) {
        due = std::move(core->events.front());
        core->events.erase(core->events.begin());
        processor = core->processor;
      }
    }
    if (!due) continue;
    // Cannot wrap, because the entry was taken only with its deadline at or before now.
    if (now - due->deadline > lateWarningNs)
      core->event("playback.late", {{"ms", std::to_string((now - due->deadline) / 1'000'000)}});
    core->mainQueue.post([core, worker, processor = std::move(processor), entry = std::move(*due)] {
      {
        // Checked again on the main queue, so an event posted before a stop() is discarded if it
        // has not run by then. The processor runs without the lock and may call the queue itself.
        std::lock_guard guard(core->lock);
        if (core->worker != worker) return;
      }
      if (processor) processor(entry.scheduled.event, entry.scheduled.receiveTime, entry.scheduled.latencyMs);
    });
  }
  std::lock_guard guard(threadCountLock);
  --threadCount;
}

// Also true while the thread sleeps with no events queued.
bool BatchPlaybackQueue::isThreadRunning() const {
  std::lock_guard guard(core_->lock);
  return core_->worker != nullptr;
}

int BatchPlaybackQueue::loopIterations() const {
  std::lock_guard guard(core_->lock);
  return core_->loopIterations;
}

// Events already posted to the main queue are not counted.
int BatchPlaybackQueue::pendingCount() const {
  std::lock_guard guard(core_->lock);
  return static_cast<int>(core_->events.size());
}

int BatchPlaybackQueue::liveThreadCount() {
  std::lock_guard guard(threadCountLock);
  return threadCount;
}

}  // namespace Trelvani
