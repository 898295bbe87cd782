/*
 * Checks the compatibility layer piece by piece: the locks, the logger, the event constants, the
 * socket helpers and the localizable text. Each test builds its own objects, so none depends on
 * the order in which they run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Trelvani/Compat/EventConstants.h"
#include "Trelvani/Compat/LocalizableText.h"
#include "Trelvani/Compat/Logger.h"
#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Compat/UnfairLock.h"

using namespace Trelvani;

TEST(UnfairLock, TryLockFailsAtOnceWhileAnotherThreadHoldsIt) {
  os_unfair_lock lock;
  ASSERT_TRUE(os_unfair_lock_trylock(&lock));
  bool otherGotIt = true;
  // Joining before the check orders the write to otherGotIt ahead of the read, so a plain bool is
  // enough.
  std::thread([&] { otherGotIt = os_unfair_lock_trylock(&lock); }).join();
  EXPECT_FALSE(otherGotIt);
  os_unfair_lock_unlock(&lock);
  std::thread([&] {
    otherGotIt = os_unfair_lock_trylock(&lock);
    // The thread that took the lock gives it back itself, since this kind of lock belongs to its
    // owner.
    if (otherGotIt) os_unfair_lock_unlock(&lock);
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(UnfairLock, ExcludesUnderContention) {
  UnfairLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // counter is a plain long, so two threads inside at once could lose an increment and miss
        // the total of 160000.
        std::lock_guard<UnfairLock> g(lock);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 20000);
}

TEST(UnfairLock, AllocatedLockSharesStateAndIsFreeAfterAThrowingBody) {
  OSAllocatedUnfairLock<int> a(1);
  auto copy = a;
  // The change goes in through the copy and is read through a: 1 + 41 = 42 only if both hold the
  // same state.
  copy.withLock([](int& s) { s += 41; });
  EXPECT_EQ(a.withLock([](int& s) { return s; }), 42);
  EXPECT_THROW(a.withLock([](int&) -> int { throw std::runtime_error("body failed"); }), std::runtime_error);
  EXPECT_EQ(a.withLock([](int& s) { return s; }), 42);  // would deadlock if still held
}

TEST(Logger, WritesNothingAndNeverEvaluatesDeferredValues) {
  int counter = 0;
  Logger log("sub", "cat");
  // Each lambda would raise counter if it were called, so the final 0 proves that neither ran.
  log.debug("value", [&] { return ++counter; });
  log.log(LogType::Error, [&] { return ++counter; });
  EXPECT_EQ(counter, 0);
}

TEST(EventConstants, RawValuesAndUnknowns) {
  EXPECT_EQ(cgEventType(0xFFFFFFFE), CGEventType::tapDisabledByTimeout);
  // A raw value without an enumerator comes back empty instead of being cast into the enum.
  EXPECT_FALSE(cgEventType(8));
  EXPECT_FALSE(cgEventType(13));
  EXPECT_FALSE(cgMouseButton(3));
  EXPECT_EQ(cgMouseButton(2), CGMouseButton::center);
  // Shift is 0x20000 and command 0x100000, so their union is 0x120000.
  EXPECT_EQ((CGEventFlags(CGEventFlags::maskShift) | CGEventFlags(CGEventFlags::maskCommand)).rawValue, 0x120000u);
}

TEST(NetShims, LengthFieldsAndMonotonicClock) {
  sockaddr_storage ss{};
  ss.ss_family = AF_INET;
  // The family alone selects the length: 16 is the size of an IPv4 record and 28 that of an IPv6
  // one, while an unknown family gives 0.
  EXPECT_EQ(Compat::ss_len(ss), 16);
  EXPECT_EQ(Compat::sa_len(reinterpret_cast<sockaddr&>(ss)), 16);
  ss.ss_family = AF_INET6;
  EXPECT_EQ(Compat::ss_len(ss), 28);
  EXPECT_EQ(Compat::sa_len(reinterpret_cast<sockaddr&>(ss)), 28);
  ss.ss_family = 0;
  EXPECT_EQ(Compat::ss_len(ss), 0);
  const auto a = Compat::clock_gettime_nsec_np(Compat::CLOCK_UPTIME_RAW);
  const auto b = Compat::clock_gettime_nsec_np(Compat::CLOCK_UPTIME_RAW);
  EXPECT_GT(a, 0u);
  // Two readings may fall into the same tick, so equality is allowed.
  EXPECT_GE(b, a);
  EXPECT_EQ(Compat::sched_yield(), 0);
}

TEST(LocalizableText, LiteralsAndEmbeddedValuesLocalizeUnchanged) {
  using Trelvani::Compat::LocalizableText;
  using Trelvani::Compat::localized;
  // The second argument describes the text and does not appear in the result.
  EXPECT_EQ(localized(LocalizableText("Kopplung abgelehnt"), "shown after a refusal"), "Kopplung abgelehnt");
  EXPECT_EQ(localized(LocalizableText::interpolated("Host ", std::string("mac-1"), " hat ", 3, " Bildschirme, ",
                                                    -2, " ", 1.5, " ", true)),
            "Host mac-1 hat 3 Bildschirme, -2 1.5 true");
  // A value that looks like a format directive is written as it stands.
  EXPECT_EQ(localized(LocalizableText::interpolated("%@ ", std::string("%d"))), "%@ %d");
  EXPECT_EQ(localized(LocalizableText()), "");
}
