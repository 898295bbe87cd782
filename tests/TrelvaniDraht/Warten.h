#pragma once
// Waiting for what another thread reports, with a generous limit.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TestSupport {

template <typename State>
class Gemeldet {
 public:
  template <typename Change>
  void melde(Change&& change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change(state_);
    }
    cv_.notify_all();
  }
  template <typename Predicate>
  bool warte(Predicate&& predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return predicate(state_); });
  }
  State kopie() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  State state_{};
};

}  // namespace TestSupport
