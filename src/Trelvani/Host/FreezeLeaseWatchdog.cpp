/*
 * One worker thread sleeps while nothing is armed and otherwise wakes at each tick to compare the
 * deadline with the steady clock. The public methods only change the shared state under its lock.
 * Expiry is noticed at a tick, so a 1.2 s window armed from rest fires after about 1.5 s.
 */
#include "Trelvani/Host/FreezeLeaseWatchdog.h"

#include <algorithm>
#include <cmath>

#include "Trelvani/Runtime/ThreadName.h"

namespace Trelvani {

FreezeLeaseWatchdog::FreezeLeaseWatchdog(std::string label, std::function<void(const std::string&)> onExpire,
                                         DiagLog* log)
    : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  state_->onExpire = std::move(onExpire);
  state_->log = log;
  // Started last, because the worker reads label, callback and log without holding the lock.
  worker_ = std::thread([state = state_] { run(state); });
}

FreezeLeaseWatchdog::~FreezeLeaseWatchdog() {
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->ending = true;
  }
  state_->wake.notify_all();
  if (worker_.get_id() == std::this_thread::get_id()) {
    // Destroyed from the expiry callback: the worker keeps the state alive
    // and ends once the callback returns.
    worker_.detach();
  } else {
    worker_.join();
  }
}

FreezeLeaseWatchdog::Clock::time_point FreezeLeaseWatchdog::after(double seconds) {
  // A window that is no number or absurdly long is clamped to a day; zero or
  // less expires at the next tick.
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? 86400.0 : 0.0;
  seconds = std::min(seconds, 86400.0);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void FreezeLeaseWatchdog::arm(double windowSeconds) {
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->deadline = after(windowSeconds);
    // Arming again moves only the deadline; the tick rhythm stays, so frequent calls cannot keep
    // pushing the check back.
    if (state_->ticking) return;
    state_->ticking = true;
    state_->nextTick = Clock::now() + tickInterval;
  }
  state_->wake.notify_all();
}

void FreezeLeaseWatchdog::renew(double windowSeconds) {
  std::lock_guard<std::mutex> lock(state_->lock);
  // Does nothing after a cancel or expiry, so a late renewal cannot revive an ended lease. The
  // worker needs no wake-up, as it reads the deadline at its next tick.
  if (state_->ticking) state_->deadline = after(windowSeconds);
}

void FreezeLeaseWatchdog::cancel() { state_->cancel(); }

void FreezeLeaseWatchdog::State::cancel() {
  {
    std::lock_guard<std::mutex> guard(lock);
    ticking = false;
    deadline.reset();
  }
  wake.notify_all();
}

bool FreezeLeaseWatchdog::isArmed() {
  std::lock_guard<std::mutex> lock(state_->lock);
  return state_->ticking;
}

void FreezeLeaseWatchdog::run(const std::shared_ptr<State>& state) {
  State& s = *state;
  ThreadName::set(s.label);
  std::unique_lock<std::mutex> lock(s.lock);
  while (!s.ending) {
    if (!s.ticking) {
      s.wake.wait(lock, [&s] { return s.ending || s.ticking; });
      continue;
    }
    // True means ended or cancelled before the tick, and the loop then looks at the state afresh.
    if (s.wake.wait_until(lock, s.nextTick, [&s] { return s.ending || !s.ticking; })) continue;
    // Counted from the planned tick and not from now, so delays do not add up.
    s.nextTick += tickInterval;
    const bool expired = s.deadline && *s.deadline < Clock::now();
    if (!expired) continue;
    // The callback may call arm() or cancel(), which take this same lock and would otherwise
    // deadlock.
    lock.unlock();
    (s.log ? *s.log : DiagLog::shared()).event("guard.watchdog.fired");
    // Disarmed before the callback, so that an arm() made inside it stays in force.
    s.cancel();
    s.onExpire("lease expired (watchdog queue)");
    lock.lock();
  }
}

}  // namespace Trelvani
