#pragma once
// The main thread's run loop: posted tasks, delayed tasks and repeating
// timers, run one after another in due order. Posting and cancelling are safe
// from any thread; everything else happens on the thread that runs the queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Trelvani/Runtime/Clock.h"
#include "Trelvani/Runtime/Task.h"
#include "Trelvani/Runtime/ThreadAffinity.h"


namespace Trelvani {

class MainQueue {
 public:
  // Used like std::function<void()>; small captures are held inline, so a
  // post costs no allocation once the ring has grown.
  using Task = Trelvani::Task;
  using TimerId = std::uint64_t;  // 0 is never a valid id
  using Duration = std::chrono::nanoseconds;

  explicit MainQueue(const Clock& clock = SteadyClock::instance());
  // Handles given out no longer reach the queue from here on.
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Runs `task` as soon as possible, after the tasks posted before it.
  TimerId post(Task task);

  // What a thread that may outlive the queue (a detached one, or one a
  // stop gives up on) holds to post to it: once the queue is gone, a post
  // through it refuses its task. Copyable; any thread.
  class Handle {
   public:
    Handle() = default;
    // Like MainQueue::post; false once the queue is gone, and the task is
    // then kept, neither run nor destroyed, until the process ends: what it
    // captured belongs to the main thread (a connection's last reference,
    // say), and its destructor may reach the queue that is gone, which
    // this thread must not. False, the task destroyed here, for a
    // default-made handle, which never had a queue.
    bool post(Task task) const;

   private:
    friend class MainQueue;
    struct Link {
      std::mutex mutex;
      MainQueue* queue = nullptr;  // cleared by the queue's destructor, under `mutex`
    };
    explicit Handle(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::shared_ptr<Link> link_;
  };
  Handle handle() const { return Handle(link_); }
  // A sleep that keeps its moment more closely than the condition
  // variable's timed wait (a high-resolution timer of the system), for the
  // sleeps of a run() that lingers.
  class PreciseSleep {
   public:
    virtual ~PreciseSleep() = default;
    // Main thread: returns after `duration` or once woken; a wake() that
    // came before this call makes it return at once.
    virtual void sleepFor(Duration duration) = 0;
    // Any thread.
    virtual void wake() = 0;
  };
  // Once, on the main thread: while it lingers, run() sleeps through `sleep`.
  // Without one it sleeps on the condition variable, whose timed wait may
  // overshoot a short linger by a system timer's tick.
  void sleepPreciselyWith(std::shared_ptr<PreciseSleep> sleep);
  bool sleepsPrecisely() const;

  // What postWakingLater hands back: the wake-up that post owes a sleeping
  // run(), sent when this object goes.
  class DeferredWake {
   public:
    DeferredWake(DeferredWake&& other) noexcept
        : queue_(std::exchange(other.queue_, nullptr)), precise_(std::exchange(other.precise_, nullptr)) {}
    DeferredWake& operator=(DeferredWake&&) = delete;
    ~DeferredWake() {
      if (precise_) {
        precise_->wake();
      } else if (queue_) {
        queue_->wake_.notify_one();
      }
    }

   private:
    friend class MainQueue;
    DeferredWake(MainQueue* queue, PreciseSleep* precise) : queue_(queue), precise_(precise) {}
    MainQueue* queue_;
    PreciseSleep* precise_;
  };
  // Like post(), for a caller that posts under a lock of its own: it lets the
  // returned object go once that lock is released. Woken before, the main
  // thread would run into the lock and sleep on it once more, and its
  // release would cost a second wake-up. Posts in between rely on this wake.
  // With `within`, the task may wait that long: a run() that lingers, asleep
  // until no later than that, is not woken for it (see lingerUntil); one
  // that sleeps otherwise is, since a timed wait without a linger may last
  // a system timer's tick longer than asked.
  [[nodiscard]] DeferredWake postWakingLater(Task task, Duration within = Duration{0});
  // Main thread: run() sleeps no later than `until` (on the queue's clock),
  // as if a timer were due then, without a task of its own; the earliest of
  // these counts until it has passed. For a stream of work that may wait
  // that long (posts with `within`): the main thread then wakes once for
  // all of it instead of once per post. Its sleeps until then go through
  // the precise sleep, if the queue has one.
  void lingerUntil(Duration until);
  // Runs `task` once, `delay` from now.
  TimerId postDelayed(Duration delay, Task task);
  // Runs `task` every `interval`, the first time `interval` from now. Missed
  // beats (the queue was busy or the machine slept) are skipped, not replayed.
  TimerId repeat(Duration interval, Task task);
  // Withdraws a task or timer that has not run yet; a repeating timer stops.
  // Unknown or finished ids are ignored.
  void cancel(TimerId id);

  // Runs tasks until stop(); waits for the next due task in between. The
  // calling thread becomes the main thread.
  void run();
  // Makes run() return after the task that is running now. Any thread.
  void stop();

  // Runs every task that is due now, including tasks those tasks post for
  // now, and returns how many ran. For tests with a ManualClock.
  std::size_t runUntilIdle();
  // When the next task is due, if any.
  std::optional<Duration> nextDue() const;
  // When the next delayed task or timer is due, if any; tasks posted for now
  // do not count. Tasks posted for now run before due timers, so a stream of
  // work that posts itself again and again asks this to let those run: a
  // delayed task with no delay runs after the timers due before it.
  std::optional<Duration> nextTimerDue() const;

  bool isMainThread() const { return mainThread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Entry points that belong to the main thread call this first. In debug and
  // sanitizer builds a call from any other thread stops the program and names
  // the entry point; in release builds it costs nothing.
  void expectMainThread(const char* where) const {
#if TRELVANI_THREAD_CHECKS
    if (!isMainThread()) wrongThread(where, "the main thread");
#else
    (void)where;
#endif
  }
  const Clock& clock() const { return clock_; }

 private:
  struct Entry {
    Task task;
    Duration interval{0};  // > 0: repeating
  };
  using Key = std::pair<Duration, std::uint64_t>;  // due, sequence

  // Tasks posted for now, oldest first, in a ring that only grows: a post
  // costs no allocation once the ring is large enough.
  class Posted {
   public:
    bool empty() const { return size_ == 0; }
    void push(TimerId id, Task task);
    std::pair<TimerId, Task> pop();
    // Takes out the task under `id`, keeping the others in order.
    bool remove(TimerId id, Task& out);

   private:
    static constexpr std::size_t kKeptSlots = 1024;  // kept while empty
    std::vector<std::pair<TimerId, Task>> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
  };

  TimerId schedule(Duration due, Duration interval, Task task);
  // With the lock held, after adding work due at `due`: whether run() sleeps
  // past it and nobody has woken it yet. The caller then notifies, unlocked
  // (notifyClaimed), the precise sleep if run() sleeps through it.
  struct Claim {
    bool wake = false;
    PreciseSleep* precise = nullptr;
  };
  Claim claimWake(Duration due);
  // With the lock held: when the first delayed task or timer is due.
  std::optional<Duration> firstTimerDue() const;
  void notifyClaimed(const Claim& claim);
  bool runOneDue(std::unique_lock<std::mutex>& lock);

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Posted posted_;
  // Delayed tasks and timers.
  std::map<Key, TimerId> order_;
  std::unordered_map<TimerId, std::pair<Key, Entry>> entries_;
  std::uint64_t nextSeq_ = 1;
  bool stopRequested_ = false;
  // run() waits on `wake_` until `sleepUntil_` (max: until woken). Posts set
  // `wakeClaimed_` when they notify, so a burst costs one wake-up; run()
  // clears both whenever it holds the lock again.
  bool sleeping_ = false;
  Duration sleepUntil_ = Duration::max();
  bool sleepLingers_ = false;  // the sleep ends no later than a linger
  bool sleepPrecise_ = false;  // through `precise_`, not `wake_`
  // Set once on the main thread, under the lock; posters read it there.
  std::shared_ptr<PreciseSleep> precise_;
  Duration lingerUntil_ = Duration::max();  // max: none; main thread only
  bool wakeClaimed_ = false;
  std::atomic<std::thread::id> mainThread_{std::this_thread::get_id()};
  // Shared with every Handle; made with the queue, cut off by its destructor.
  const std::shared_ptr<Handle::Link> link_;
};

// Test driver: a manual clock and a queue on it.
class MainQueueTestDriver {
 public:
  MainQueueTestDriver() : queue(clock) {}
  // Moves the clock forward by `d`, running every task on its due time in order.
  std::size_t advance(MainQueue::Duration d);
  std::size_t runUntilIdle() { return queue.runUntilIdle(); }

  ManualClock clock;
  MainQueue queue;
};

}  // namespace Trelvani
