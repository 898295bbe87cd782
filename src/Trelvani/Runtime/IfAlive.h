#pragma once
// Callbacks that hold their owner weakly. An object that hands a callback to
// a thread, a timer or another object must not be kept alive by it, and the
// callback must do nothing once the owner is gone. These wrappers write that
// "lock, check, call" once:
//
//   timer = queue.repeat(interval, Trelvani::ifAlive(weak_from_this(), [](Owner& o) { o.tick(); }));
//   watch.onReport = Trelvani::postIfAlive(queue, weak_from_this(),
//                                          [](Owner& o, const std::string& why) { o.reported(why); });
//
// `action` gets the owner first, then the callback's own arguments.
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani {

// A callable that calls `action(owner, args...)` while the owner lives and
// does nothing after. It runs on the caller's thread.
template <typename Owner, typename Action>
auto ifAlive(std::weak_ptr<Owner> owner, Action action) {
  return [owner = std::move(owner), action = std::move(action)](auto&&... args) {
    if (auto self = owner.lock()) action(*self, std::forward<decltype(args)>(args)...);
  };
}

// The same for callbacks that give an answer: `fallback` once the owner is gone.
template <typename Owner, typename Result, typename Action>
auto ifAliveOr(std::weak_ptr<Owner> owner, Result fallback, Action action) {
  return [owner = std::move(owner), fallback = std::move(fallback), action = std::move(action)](auto&&... args) {
    auto self = owner.lock();
    return self ? action(*self, std::forward<decltype(args)>(args)...) : fallback;
  };
}

// A callable for any thread: it copies its arguments into a task on the main
// queue (moved where the caller hands them over as temporaries), and the task
// calls `action(owner, args...)` there if the owner still lives then. It
// holds the queue by its handle, so a thread may keep and call it after the
// queue is gone: it then does nothing.
template <typename Owner, typename Action>
auto postIfAlive(MainQueue::Handle queue, std::weak_ptr<Owner> owner, Action action) {
  return [queue = std::move(queue), owner = std::move(owner), action = std::move(action)](auto&&... args) {
    queue.post([owner, action,
                copies = std::make_tuple(std::decay_t<decltype(args)>(std::forward<decltype(args)>(args))...)]() mutable {
      if (auto self = owner.lock()) {
        std::apply([&](auto&... a) { action(*self, a...); }, copies);
      }
    });
  };
}

template <typename Owner, typename Action>
auto postIfAlive(MainQueue& queue, std::weak_ptr<Owner> owner, Action action) {
  return postIfAlive(queue.handle(), std::move(owner), std::move(action));
}

}  // namespace Trelvani
