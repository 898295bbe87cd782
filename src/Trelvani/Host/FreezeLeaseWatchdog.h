#pragma once
// Ends a freeze lease from outside when its holder stops renewing it: checks
// every 500 ms on the watchdog's own thread, so it fires even while the
// holder's thread is blocked, and calls the expiry callback from there, once
// per arming.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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
  // Everything the worker touches. The worker holds its own reference, so
  // that the watchdog may be destroyed from inside the expiry callback: the
  // destructor then detaches the worker, which finds `ending` set and ends
  // without touching the destroyed watchdog.
  struct State {
    std::string label;
    std::function<void(const std::string&)> onExpire;
    DiagLog* log;
    std::mutex lock;
    std::condition_variable wake;
    bool ticking = false;  // the timer
    std::optional<Clock::time_point> deadline;
    Clock::time_point nextTick;
    bool ending = false;
    void cancel();
  };
  static void run(const std::shared_ptr<State>& state);
  static Clock::time_point after(double seconds);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace Trelvani
