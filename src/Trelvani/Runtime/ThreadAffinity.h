#pragma once
// Thread rules that can be checked. Entry points that belong to one thread
// call a check first; in debug and sanitizer builds a call from the wrong
// thread stops the program and names the entry point, in release builds
// (NDEBUG) the checks cost nothing. TRELVANI_THREAD_CHECKS=0/1 overrides.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef TRELVANI_THREAD_CHECKS
#ifdef NDEBUG
#define TRELVANI_THREAD_CHECKS 0
#else
#define TRELVANI_THREAD_CHECKS 1
#endif
#endif

namespace Trelvani {

[[noreturn]] inline void wrongThread(const char* where, const char* thread = "its thread") {
  std::fprintf(stderr, "%s: called off %s\n", where, thread);
  std::abort();
}

// For objects with no main queue at hand: the first checked call binds the
// object to the calling thread, and every later checked call must come from
// that thread. The main queue checks its own (MainQueue::expectMainThread).
class ThreadAffinity {
 public:
  void expect(const char* where) const {
#if TRELVANI_THREAD_CHECKS
    const auto self = std::this_thread::get_id();
    std::thread::id owner = owner_.load(std::memory_order_relaxed);
    if (owner == std::thread::id() && owner_.compare_exchange_strong(owner, self, std::memory_order_relaxed)) {
      return;
    }
    if (owner != self) wrongThread(where);
#else
    (void)where;
#endif
  }

 private:
#if TRELVANI_THREAD_CHECKS
  mutable std::atomic<std::thread::id> owner_{};
#endif
};

}  // namespace Trelvani
