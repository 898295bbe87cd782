#pragma once
// A small thread-safe table of computed results, bounded by clearing it
// whole when full. The computation runs outside the lock; two threads that
// miss on one key may both compute it, and the later store wins.
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace Trelvani {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class BoundedMemo {
 public:
  // A limit below 1 is a programming error.
  explicit BoundedMemo(long long limit) : limit_(limit < 1 ? (std::abort(), 1) : static_cast<std::size_t>(limit)) {}

  template <typename Compute>
  Value value(const Key& key, Compute&& compute) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (auto it = storage_.find(key); it != storage_.end()) return it->second;
    }
    Value computed = std::forward<Compute>(compute)(key);
    std::lock_guard<std::mutex> guard(lock_);
    if (storage_.size() >= limit_) storage_.clear();  // keeps the buckets
    storage_.insert_or_assign(key, computed);
    return computed;
  }

  std::size_t count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return storage_.size();
  }

  std::size_t limit() const { return limit_; }

 private:
  mutable std::mutex lock_;
  std::unordered_map<Key, Value, Hash> storage_;
  const std::size_t limit_;
};

}  // namespace Trelvani
