#pragma once
// Exclusive, non-re-entrant locks of the core: one slim reader/writer lock
// word, no allocation; and a lock that owns the state it protects.
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Trelvani {

// `sperre` is the storage of one Windows slim reader/writer lock, kept
// opaque so that this header (and every header of the core that holds a
// lock) needs no Windows header. All bits zero is the lock's unlocked state.
// UnfairLock.cpp checks size and alignment against the real lock type.
struct os_unfair_lock {
  alignas(void*) unsigned char sperre[sizeof(void*)] = {};
};

void os_unfair_lock_lock(os_unfair_lock* lock);
void os_unfair_lock_unlock(os_unfair_lock* lock);
bool os_unfair_lock_trylock(os_unfair_lock* lock);

// Lockable wrapper for std::lock_guard.
class UnfairLock {
 public:
  void lock() { os_unfair_lock_lock(&lock_); }
  void unlock() { os_unfair_lock_unlock(&lock_); }
  bool try_lock() { return os_unfair_lock_trylock(&lock_); }

 private:
  os_unfair_lock lock_;
};

// Copies share the state and the lock. The body must not take the same lock again.
template <typename State = void>
class OSAllocatedUnfairLock {
 public:
  explicit OSAllocatedUnfairLock(State initial) : box_(std::make_shared<Box>(std::move(initial))) {}

  template <typename Body>
  auto withLock(Body&& body) const -> decltype(body(std::declval<State&>())) {
    std::lock_guard<std::mutex> guard(box_->mutex);
    return std::forward<Body>(body)(box_->state);
  }
  template <typename Body>
  auto withLockUnchecked(Body&& body) const {
    return withLock(std::forward<Body>(body));
  }

 private:
  struct Box {
    explicit Box(State s) : state(std::move(s)) {}
    State state;
    std::mutex mutex;
  };
  std::shared_ptr<Box> box_;
};

template <>
class OSAllocatedUnfairLock<void> {
 public:
  OSAllocatedUnfairLock() : box_(std::make_shared<std::mutex>()) {}
  template <typename Body>
  auto withLock(Body&& body) const {
    std::lock_guard<std::mutex> guard(*box_);
    return std::forward<Body>(body)();
  }

 private:
  std::shared_ptr<std::mutex> box_;
};

}  // namespace Trelvani
