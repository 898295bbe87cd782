#include "Trelvani/Runtime/Task.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

using Trelvani::Task;

namespace {

// A callable that counts its calls in shared state, with `Ballast` bytes of
// captures besides: small enough for the task's own room, or not.
template <std::size_t Ballast>
struct Zaehler {
  std::shared_ptr<int> aufrufe;
  std::array<char, Ballast> ballast{};
  void operator()() { ++*aufrufe; }
};

template <typename F>
void pruefeWertverhalten(const char* name) {
  auto aufrufe = std::make_shared<int>(0);
  {
    Task a(F{aufrufe});
    ASSERT_TRUE(a) << name;
    Task kopie = a;  // a copy holds its own callable
    Task bewegt = std::move(kopie);
    EXPECT_FALSE(kopie) << name;
    a();
    bewegt();
    Task zugewiesen;
    zugewiesen = bewegt;
    zugewiesen();
    EXPECT_EQ(*aufrufe, 3) << name;
    EXPECT_EQ(aufrufe.use_count(), 4) << name;  // a, bewegt, zugewiesen and this test
    a = nullptr;
    EXPECT_FALSE(a) << name;
    EXPECT_EQ(aufrufe.use_count(), 3) << name;
    bewegt = std::move(zugewiesen);  // the old callable is released, the new one taken
    EXPECT_EQ(aufrufe.use_count(), 2) << name;
  }
  EXPECT_EQ(aufrufe.use_count(), 1) << name;  // every capture released once
}

}  // namespace

TEST(Task, CopiesMovesAndReleasesItsCallableInlineOrOnTheHeap) {
  static_assert(Task::fitsInline<Zaehler<16>>);
  static_assert(!Task::fitsInline<Zaehler<200>>);
  pruefeWertverhalten<Zaehler<16>>("inline");
  pruefeWertverhalten<Zaehler<200>>("heap");
}

TEST(Task, EmptyAsStdFunctionIs) {
  const std::function<void()> leer;
  void (*nichts)() = nullptr;
  for (const Task& t : {Task(), Task(nullptr), Task(leer), Task(nichts)}) {
    EXPECT_FALSE(t);
    EXPECT_TRUE(t == nullptr);
    EXPECT_THROW(t(), std::bad_function_call);
  }
  // A mutable callable keeps its state between calls, also through a const task.
  int gesehen = 0;
  const Task zaehlt([n = 0, &gesehen]() mutable { gesehen = ++n; });
  zaehlt();
  zaehlt();
  EXPECT_EQ(gesehen, 2);
}
