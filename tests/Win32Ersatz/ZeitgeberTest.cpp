// Waitable timers of the stand-in, and waiting on a timer and an event at once.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Win32Ersatz.h"

namespace {

LARGE_INTEGER nach(std::chrono::nanoseconds d) {
  LARGE_INTEGER l;
  l.QuadPart = -(d.count() / 100);
  return l;
}

long schlupf(pid_t faden) {
  std::ifstream datei("/proc/" + std::to_string(faden) + "/timerslack_ns");
  long wert = -1;
  datei >> wert;
  return wert;
}

}  // namespace

// A synchronization timer lets one wait through once due and resets itself;
// a manual-reset one stays signalled.
TEST(Zeitgeber, SignalledOnceDueAutoOrManualReset) {
  for (const DWORD art : {0u, static_cast<DWORD>(CREATE_WAITABLE_TIMER_MANUAL_RESET)}) {
    SCOPED_TRACE(art ? "manual reset" : "synchronization");
    HANDLE z = CreateWaitableTimerExW(nullptr, nullptr, art | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(WaitForSingleObject(z, 0), WAIT_TIMEOUT) << "not armed";
    const auto frist = nach(std::chrono::microseconds(200));
    ASSERT_TRUE(SetWaitableTimer(z, &frist, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(z, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(z, 0), art ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ASSERT_TRUE(SetWaitableTimer(z, &frist, 0, nullptr, nullptr, FALSE));
    ASSERT_TRUE(CancelWaitableTimer(z));
    EXPECT_EQ(WaitForSingleObject(z, 0), WAIT_TIMEOUT) << "cancelled";
    EXPECT_TRUE(CloseHandle(z));
  }
}

// Waiting on an event and a timer: whichever comes first, by its index. On
// a high-resolution timer the thread's timer slack is 1 ns while it waits,
// and its own again afterwards.
TEST(Zeitgeber, AnEventAndATimerAtOnceWithTheSlackLoweredWhileWaiting) {
  HANDLE z = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(z, nullptr);
  ASSERT_NE(e, nullptr);
  const HANDLE beide[2] = {e, z};

  const auto bald = nach(std::chrono::microseconds(100));
  ASSERT_TRUE(SetWaitableTimer(z, &bald, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForMultipleObjects(2, beide, FALSE, INFINITE), WAIT_OBJECT_0 + 1) << "the timer";

  const auto spaet = nach(std::chrono::hours(1));
  ASSERT_TRUE(SetWaitableTimer(z, &spaet, 0, nullptr, nullptr, FALSE));
  std::atomic<pid_t> faden{0};
  std::atomic<long> vorher{-1}, nachher{-1};
  std::atomic<DWORD> ergebnis{WAIT_FAILED};
  std::thread wartender([&] {
    vorher = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    faden = gettid();
    ergebnis = WaitForMultipleObjects(2, beide, FALSE, INFINITE);
    nachher = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  });
  while (faden == 0) std::this_thread::yield();
  long waehrend = -1;
  for (int i = 0; i < 10000 && waehrend != 1; ++i) {
    waehrend = schlupf(faden);
    if (waehrend != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(waehrend, 1);
  EXPECT_TRUE(SetEvent(e));
  wartender.join();
  EXPECT_EQ(ergebnis.load(), WAIT_OBJECT_0) << "the event";
  EXPECT_GT(vorher.load(), 1);
  EXPECT_EQ(nachher.load(), vorher.load());

  // A wake that came first is kept for the wait.
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForMultipleObjects(2, beide, FALSE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, beide, FALSE, 0), WAIT_TIMEOUT);

  // What is not modelled says so.
  HANDLE zweites = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE zwei[2] = {e, zweites};
  EXPECT_EQ(WaitForMultipleObjects(2, zwei, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(WaitForMultipleObjects(2, beide, TRUE, 0), WAIT_FAILED);
  const auto absolut = [] {
    LARGE_INTEGER l;
    l.QuadPart = 1;
    return l;
  }();
  EXPECT_FALSE(SetWaitableTimer(z, &absolut, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  for (HANDLE h : {z, e, zweites}) EXPECT_TRUE(CloseHandle(h));
}

// A system without high-resolution timers refuses the flag, as Windows
// before 10 version 1803 does; other flags are refused everywhere.
TEST(Zeitgeber, HighResolutionRefusedOnACoarseSystem) {
  EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, 0x4, TIMER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const TestSupport::Umgebung grob{"TRELVANI_ERSATZ_GROBER_ZEITGEBER", "1"};
  EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE z = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(CloseHandle(z));
}
