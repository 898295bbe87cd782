#pragma once
// A copyable `void()` callable, used like std::function<void()>, that keeps
// its callable inline up to `inlineSize` bytes: posting a task whose captures
// fit costs no allocation. Larger callables, and callables whose move may
// throw, go to the heap as std::function would put them.
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace Trelvani {

namespace TaskDetail {
template <typename T>
inline constexpr bool isStdFunction = false;
template <typename R, typename... A>
inline constexpr bool isStdFunction<std::function<R(A...)>> = true;
}  // namespace TaskDetail

class Task {
 public:
  // Room for a weak owner, a small action and an event packet, with some
  // to spare.
  static constexpr std::size_t inlineSize = 80;

  Task() noexcept = default;
  Task(std::nullptr_t) noexcept {}  // NOLINT: an empty task, as std::function takes it

  template <typename F, typename D = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<D, Task> && std::is_invocable_v<D&>>>
  Task(F&& f) {  // NOLINT: converts like std::function
    static_assert(std::is_copy_constructible_v<D>, "a task must be copyable, as std::function requires");
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || isStdFunction<D>) {
      if (!f) return;  // an empty function or a null pointer makes an empty task
    }
    if constexpr (fitsInline<D>) {
      ::new (static_cast<void*>(buffer_)) D(std::forward<F>(f));
      ops_ = &inlineOps<D>;
    } else {
      *reinterpret_cast<D**>(buffer_) = new D(std::forward<F>(f));
      ops_ = &heapOps<D>;
    }
  }

  Task(const Task& other) : ops_(nullptr) {
    if (other.ops_) {
      other.ops_->copy(other.buffer_, buffer_);
      ops_ = other.ops_;
    }
  }
  Task(Task&& other) noexcept : ops_(nullptr) { take(other); }
  Task& operator=(const Task& other) {
    if (this != &other) {
      Task copy(other);
      reset();
      take(copy);
    }
    return *this;
  }
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  Task& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  template <typename F, typename D = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<D, Task> && std::is_invocable_v<D&>>>
  Task& operator=(F&& f) {
    return *this = Task(std::forward<F>(f));
  }
  ~Task() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  friend bool operator==(const Task& t, std::nullptr_t) noexcept { return !t; }

  // Throws std::bad_function_call when empty, as std::function does.
  void operator()() const {
    if (!ops_) throw std::bad_function_call();
    ops_->call(buffer_);
  }

  // Whether a callable of type F is held without an allocation.
  template <typename F>
  static constexpr bool fitsInline = sizeof(F) <= inlineSize && alignof(F) <= alignof(std::max_align_t) &&
                                     std::is_nothrow_move_constructible_v<F>;

 private:
  struct Ops {
    void (*call)(void* self);
    void (*copy)(const void* from, void* to);
    void (*move)(void* from, void* to) noexcept;  // and destroys `from`
    void (*destroy)(void* self) noexcept;
  };

  template <typename T>
  static constexpr bool isStdFunction = TaskDetail::isStdFunction<T>;

  template <typename D>
  static constexpr Ops inlineOps{
      [](void* self) { (*static_cast<D*>(self))(); },
      [](const void* from, void* to) { ::new (to) D(*static_cast<const D*>(from)); },
      [](void* from, void* to) noexcept {
        ::new (to) D(std::move(*static_cast<D*>(from)));
        static_cast<D*>(from)->~D();
      },
      [](void* self) noexcept { static_cast<D*>(self)->~D(); },
  };
  template <typename D>
  static constexpr Ops heapOps{
      [](void* self) { (**static_cast<D**>(self))(); },
      [](const void* from, void* to) { *static_cast<D**>(to) = new D(**static_cast<D* const*>(from)); },
      [](void* from, void* to) noexcept { *static_cast<D**>(to) = *static_cast<D**>(from); },
      [](void* self) noexcept { delete *static_cast<D**>(self); },
  };

  void take(Task& other) noexcept {
    if (other.ops_) {
      other.ops_->move(other.buffer_, buffer_);
      ops_ = std::exchange(other.ops_, nullptr);
    }
  }
  void reset() noexcept {
    if (ops_) std::exchange(ops_, nullptr)->destroy(buffer_);
  }

  // Mutable: a const task still calls its callable as std::function does.
  alignas(std::max_align_t) mutable unsigned char buffer_[inlineSize];
  const Ops* ops_ = nullptr;
};

}  // namespace Trelvani
