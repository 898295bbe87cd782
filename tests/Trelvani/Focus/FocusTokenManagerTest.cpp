/*
 * Checks how focus tokens are tracked, expire, get replaced and are swept away. Two clocks are
 * moved separately: a wall clock decides the age of a token, while the driver's clock fires the
 * sweep timer that removes dead entries. A token can therefore be expired or invalidated and still
 * be known until the next sweep, and the tests tell these stages apart by the validation result.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Trelvani/Focus/FocusTokenManager.h"

using namespace Trelvani;

namespace {

struct TokenRig {
  MainQueueTestDriver driver;
  // Whole microseconds keep the steps exact, so 5.0 s and 5.001 s fall reliably on either side of
  // the timeout.
  std::atomic<long long> wallMicros{1800000000LL * 1000000};
  // Uses the driver's queue and the wall clock above, so it must be declared after them; it is
  // then also destroyed before them.
  std::shared_ptr<FocusTokenManager> tokens =
      FocusTokenManager::create(driver.queue, 5.0, [this] { return Date(std::chrono::microseconds(wallMicros.load())); });
  const UUID device = UUID::random();
  const UUID otherDevice = UUID::random();

  Date wall() const { return Date(std::chrono::microseconds(wallMicros.load())); }
  // Ages the tokens without letting a sweep run, which makes the expired stage visible.
  void passWall(double seconds) { wallMicros += static_cast<long long>(seconds * 1e6); }
  // Lets queued changes land and runs the main-queue work they posted.
  void settle() {
    // The query is made for its side effect of waiting for queued changes; its result is not
    // needed. Main-queue work may queue more, hence the loop.
    do {
      (void)tokens->getAllActiveTokens();
    } while (driver.runUntilIdle() > 0);
  }
  // One sweep tick of the main run loop.
  void tick() {
    // Moves only the driver's clock, so a sweep comes due but no token grows older.
    driver.advance(std::chrono::seconds(1));
    settle();
  }
};

}  // namespace

TEST(FocusTokenManager, ExpiresJustAfterTheTimeoutAndRefreshRenews) {
  TokenRig r;
  const UUID t = UUID::random();
  r.tokens->trackToken(t, r.device);
  r.settle();
  const Date tracked = r.wall();
  // Exactly 5 s is still valid; the timeout has to be exceeded, which the extra millisecond below
  // does.
  r.passWall(5.0);
  EXPECT_EQ(r.tokens->validateToken(t), TokenValidationResult::Valid{});
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), t);
  r.passWall(0.001);
  // Carries the time the token was last renewed, here the time it was tracked, and not the moment
  // it expired.
  EXPECT_EQ(r.tokens->validateToken(t), TokenValidationResult::Expired{tracked});
  EXPECT_EQ(r.tokens->validateToken(t, r.device), TokenValidationResult::Expired{tracked});
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), std::nullopt);
  EXPECT_EQ(r.tokens->getDeviceId(t), std::nullopt);
  EXPECT_FALSE(r.tokens->hasActiveToken(r.device));
  // The device check comes before expiry.
  EXPECT_EQ(r.tokens->validateToken(t, r.otherDevice),
            (TokenValidationResult::DeviceMismatch{r.device, r.otherDevice}));

  // Refreshing an expired but still valid token brings it back; refresh is what renews.
  EXPECT_TRUE(r.tokens->refreshToken(t));
  // 9.001 s after tracking but 4 s after the refresh. The validations and lookups in between did
  // not renew anything.
  r.passWall(4.0);
  EXPECT_TRUE(r.tokens->validateToken(t, r.device).isValid());
  EXPECT_EQ(r.tokens->getDeviceId(t), r.device);
}

TEST(FocusTokenManager, ANewerTokenSupersedesTheOldOneAndKeepsItsEntry) {
  TokenRig r;
  const UUID a = UUID::random(), b = UUID::random();
  r.tokens->trackToken(a, r.device);
  r.tokens->trackToken(b, r.device);
  // The replaced token reads as invalidated rather than unknown, because its entry stays until a
  // sweep. A refresh cannot revive it, unlike a merely expired token.
  EXPECT_EQ(r.tokens->validateToken(a), TokenValidationResult::Invalidated{});
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), b);
  EXPECT_FALSE(r.tokens->refreshToken(a));
  EXPECT_EQ(r.tokens->validateToken(a), TokenValidationResult::Invalidated{});

  // Giving up the old token leaves the device with its newer one.
  r.tokens->invalidateToken(a);
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), b);
  r.settle();
  r.tick();  // the sweep removes the old token, again without touching the newer one
  // NotFound instead of Invalidated shows that the sweep has removed the entry itself.
  EXPECT_EQ(r.tokens->validateToken(a), TokenValidationResult::NotFound{});
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), b);
  EXPECT_EQ(r.tokens->getAllActiveTokens(), (std::unordered_map<UUID, UUID>{{r.device, b}}));

  r.tokens->invalidateToken(b);
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), std::nullopt);
  EXPECT_EQ(r.tokens->validateToken(b, r.device), TokenValidationResult::Invalidated{});
}

TEST(FocusTokenManager, SweepTimerRunsOnlyWhileTokensExist) {
  TokenRig r;
  EXPECT_FALSE(r.tokens->isCleanupTimerRunning());
  const UUID a = UUID::random(), b = UUID::random();
  r.tokens->trackToken(a, r.device);
  r.tokens->trackToken(b, r.otherDevice);
  r.settle();
  EXPECT_TRUE(r.tokens->isCleanupTimerRunning());

  r.tokens->invalidateTokensForDevice(r.device);
  EXPECT_EQ(r.tokens->validateToken(a), TokenValidationResult::Invalidated{});
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), std::nullopt);
  // The sweep drops a, but the timer has to go on because b has an entry left.
  r.tick();
  EXPECT_TRUE(r.tokens->isCleanupTimerRunning());  // b is still there

  // 6 s exceed the 5 s timeout. Nobody invalidated b, so this sweep removes it for its age alone
  // and, with nothing left, stops the timer.
  r.passWall(6.0);  // b idles out and goes at the next sweep
  r.tick();
  EXPECT_EQ(r.tokens->validateToken(b), TokenValidationResult::NotFound{});
  EXPECT_FALSE(r.tokens->isCleanupTimerRunning());

  // Tracking after the timer has stopped must start it again.
  r.tokens->trackToken(a, r.device);
  r.tokens->clearAllTokens();
  r.settle();
  EXPECT_TRUE(r.tokens->isCleanupTimerRunning());  // left to the next sweep
  r.tick();
  EXPECT_FALSE(r.tokens->isCleanupTimerRunning());
  EXPECT_EQ(r.driver.queue.nextDue(), std::nullopt);
}

TEST(FocusTokenManager, UnknownTokensAndDevicesChangeNothing) {
  TokenRig r;
  const UUID a = UUID::random(), stranger = UUID::random();
  r.tokens->trackToken(a, r.device);
  r.tokens->invalidateToken(stranger);
  r.tokens->invalidateTokensForDevice(r.otherDevice);
  EXPECT_FALSE(r.tokens->refreshToken(stranger));
  EXPECT_EQ(r.tokens->validateToken(stranger), TokenValidationResult::NotFound{});
  // An unknown token has no device to compare with, so naming one gives NotFound and not a
  // mismatch.
  EXPECT_EQ(r.tokens->validateToken(stranger, r.device), TokenValidationResult::NotFound{});
  EXPECT_EQ(r.tokens->getDeviceId(stranger), std::nullopt);
  EXPECT_EQ(r.tokens->getCurrentToken(r.otherDevice), std::nullopt);
  EXPECT_EQ(r.tokens->getCurrentToken(r.device), a);
}

TEST(FocusTokenManager, ReleasingTheManagerStopsItsTimer) {
  TokenRig r;
  r.tokens->trackToken(UUID::random(), r.device);
  r.settle();
  // Makes sure a timer is pending at all; otherwise the check after the reset would prove nothing.
  ASSERT_TRUE(r.driver.queue.nextDue());
  r.tokens.reset();
  // Checked without running the driver first, so the timer must be gone as soon as the last
  // reference is.
  EXPECT_EQ(r.driver.queue.nextDue(), std::nullopt);
  // A timer left behind would fire during these three seconds, after its manager was destroyed.
  r.driver.advance(std::chrono::seconds(3));
}

TEST(TokenValidationResult, Descriptions) {
  const UUID a = *UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
  const UUID b = *UUID::parse("DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");
  const Date when = Date(std::chrono::seconds(1800000000));
  // The date in the last row is 1800000000 s after the epoch, written in UTC with milliseconds.
  const std::pair<TokenValidationResult, const char*> cases[] = {
      {TokenValidationResult::Valid{}, "Valid"},
      {TokenValidationResult::NotFound{}, "Token not found"},
      {TokenValidationResult::Invalidated{}, "Token was invalidated"},
      {TokenValidationResult::Invalid{}, "Invalid token"},
      {TokenValidationResult::DeviceMismatch{a, b},
       "Device mismatch: expected 00112233-4455-6677-8899-AABBCCDDEEFF, got DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"},
      {TokenValidationResult::Expired{when}, "Token expired at 2027-01-15T08:00:00.000Z"},
  };
  for (const auto& [result, text] : cases) {
    EXPECT_EQ(result.description(), text);
    // Exactly one of the rows may count as valid. The conversion to std::string compares the
    // characters rather than the pointers.
    EXPECT_EQ(result.isValid(), std::string(text) == "Valid");
  }
}
