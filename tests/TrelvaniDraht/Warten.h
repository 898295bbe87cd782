#pragma once
// Waiting for what another thread reports, with a generous limit.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <memory>
#include <thread>

namespace TestSupport {

// Drops our reference and waits until the object's own thread has let go of
// it too, so that nothing of it outlives the test.
template <typename T>
bool losgelassen(std::shared_ptr<T>& objekt, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::weak_ptr<T> beobachtet = objekt;
  objekt.reset();
  const auto ende = std::chrono::steady_clock::now() + limit;
  while (!beobachtet.expired()) {
    if (std::chrono::steady_clock::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Asks `bedingung` every 5 ms until it holds; false when `limit` passed.
template <typename Bedingung>
bool bisWahr(Bedingung&& bedingung, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto ende = std::chrono::steady_clock::now() + limit;
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Serves a test's main queue until `bedingung` holds: each round calls
// `diene` (the driver's runUntilIdle, or a step of its clock), asks, and
// pauses 5 ms so that other threads can post. False when `limit` passed.
template <typename Diene, typename Bedingung>
bool bisBedient(Diene&& diene, Bedingung&& bedingung, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return bisWahr(
      [&] {
        diene();
        return bedingung();
      },
      limit);
}

// State that other threads change and the test waits on. Changes notify
// under the lock, so a waiter that saw its condition may destroy the object
// at once.
template <typename State>
class Gemeldet {
 public:
  template <typename Change>
  void melde(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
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
