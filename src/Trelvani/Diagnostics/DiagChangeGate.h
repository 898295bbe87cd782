#pragma once
// Lets a periodic report through when its state changed or its period has
// passed (with a little early tolerance for timers that fire early). Only
// reports let through are recorded. Safe to share between threads.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "Trelvani/Domain/Date.h"

namespace Trelvani {

template <typename Key, typename State, typename Hash = std::hash<Key>>
class DiagChangeGate {
 public:
  static double slack(double period) { return std::min(period / 10.0, 1.0); }

  bool shouldEmit(const Key& key, const State& state, Date now, double period) {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = last_.find(key); it != last_.end() && it->second.first == state &&
                                   secondsBetween(it->second.second, now) < period - slack(period))
      return false;
    last_.insert_or_assign(key, std::make_pair(state, now));
    return true;
  }
  bool shouldEmit(const Key& key, const State& state, double period) { return shouldEmit(key, state, currentDate(), period); }

  void forget(const Key& key) {
    std::lock_guard<std::mutex> guard(lock_);
    last_.erase(key);
  }

 private:
  std::mutex lock_;
  std::unordered_map<Key, std::pair<State, Date>, Hash> last_;
};

}  // namespace Trelvani
