#pragma once
// Ends a freeze lease from outside when its holder stops renewing it: checks
// every 500 ms on the watchdog's own thread, so it fires even while the
// holder's thread is blocked, and calls the expiry callback from there, once
// per arming.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Trelvani/Diagnostics/DiagLog.h"

namespace Trelvani {

class FreezeLeaseWatchdog {
 public:
  static constexpr std::chrono::milliseconds tickInterval{500};

  static constexpr const char* defaultLabel = "trelvani.freeze.watchdog";

  explicit FreezeLeaseWatchdog(std::function<void(const std::string&)> onExpire)
      : FreezeLeaseWatchdog(defaultLabel, std::move(onExpire)) {}
  FreezeLeaseWatchdog(std::string label, std::function<void(const std::string&)> onExpire, DiagLog* log = nullptr);
  ~FreezeLeaseWatchdog();
  FreezeLeaseWatchdog(const FreezeLeaseWatchdog&) = delete;
  FreezeLeaseWatchdog& operator=(const FreezeLeaseWatchdog&) = delete;

  // Any thread, also from inside the expiry callback.
  void arm(double windowSeconds);
  void renew(double windowSeconds);
  void cancel();
  bool isArmed();

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  static Clock::time_point after(double seconds);

  const std::string label_;
  const std::function<void(const std::string&)> onExpire_;
  DiagLog* log_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool ticking_ = false;  // the timer
  std::optional<Clock::time_point> deadline_;
  Clock::time_point nextTick_;
  bool ending_ = false;
  std::thread worker_;
};

}  // namespace Trelvani
