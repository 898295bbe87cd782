#include "Trelvani/Host/FreezeLeaseWatchdog.h"

#include <algorithm>
#include <cmath>

#include "Trelvani/Runtime/ThreadName.h"

namespace Trelvani {

FreezeLeaseWatchdog::FreezeLeaseWatchdog(std::string label, std::function<void(const std::string&)> onExpire,
                                         DiagLog* log)
    : label_(std::move(label)), onExpire_(std::move(onExpire)), log_(log) {
  worker_ = std::thread([this] { run(); });
}

FreezeLeaseWatchdog::~FreezeLeaseWatchdog() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  if (worker_.get_id() == std::this_thread::get_id()) {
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
    std::lock_guard<std::mutex> lock(lock_);
    deadline_ = after(windowSeconds);
    if (ticking_) return;
    ticking_ = true;
    nextTick_ = Clock::now() + tickInterval;
  }
  wake_.notify_all();
}

void FreezeLeaseWatchdog::renew(double windowSeconds) {
  std::lock_guard<std::mutex> lock(lock_);
  if (ticking_) deadline_ = after(windowSeconds);
}

void FreezeLeaseWatchdog::cancel() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    ticking_ = false;
    deadline_.reset();
  }
  wake_.notify_all();
}

bool FreezeLeaseWatchdog::isArmed() {
  std::lock_guard<std::mutex> lock(lock_);
  return ticking_;
}

void FreezeLeaseWatchdog::run() {
  ThreadName::set(label_);
  std::unique_lock<std::mutex> lock(lock_);
  while (!ending_) {
    if (!ticking_) {
      wake_.wait(lock, [this] { return ending_ || ticking_; });
      continue;
    }
    if (wake_.wait_until(lock, nextTick_, [this] { return ending_ || !ticking_; })) continue;
    nextTick_ += tickInterval;
    const bool expired = deadline_ && *deadline_ < Clock::now();
    if (!expired) continue;
    lock.unlock();
    (log_ ? *log_ : DiagLog::shared()).event("guard.watchdog.fired");
    cancel();
    onExpire_("lease expired (watchdog queue)");
    lock.lock();
  }
}

}  // namespace Trelvani
