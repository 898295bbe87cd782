// The host's pairing window rules and the locked session on a manual clock.
#include <gtest/gtest.h>

#include <thread>

#include "Trelvani/Host/Security/PairingSession.h"

using namespace Trelvani;
using namespace Trelvani::PairingWindow;

namespace {
// A fixed start, so that every moment below is an offset in seconds.
const Date t0 = *JSONDate::fromReferenceSeconds(700'000'000);
Date at(double s) { return addingSeconds(t0, s); }

// Time moves only through advance. Sessions read it through a lambda that holds a reference, so
// the clock has to be declared before them.
struct ManualClock {
  Date now = t0;
  void advance(double s) { now = addingSeconds(now, s); }
};
}  // namespace

TEST(PairingWindowRule, ExpiryHoldAndAttempts) {
  const auto s = opened(t0);
  // A window lasts 120 seconds, or 60 in test mode, and the end itself no longer belongs to it:
  // open at 119.9, expired at 120.0.
  for (const auto& [elapsed, testMode, open] : std::vector<std::tuple<double, bool, bool>>{
           {119.9, false, true}, {120.0, false, false}, {59.9, true, true}, {60.0, true, false}}) {
    EXPECT_EQ(isOpen(s, at(elapsed), testMode), open) << elapsed;
    EXPECT_EQ(closedReason(s, at(elapsed), testMode), open ? std::nullopt : std::optional(ClosedReason::expired));
  }
  EXPECT_EQ(closedReason(State::closed(), t0, false), ClosedReason::never);
  EXPECT_EQ(State(), State::closed());

  const auto h = held(t0);
  EXPECT_TRUE(isOpen(h, at(3 * 3600), false));
  // A held window does not expire, here after three hours. A right code sets its two wrong
  // attempts back to 0 but leaves it open.
  auto [afterMatch, paired] = attempt(State{t0, 2, true}, true, at(3 * 3600), false);
  EXPECT_TRUE(paired);
  EXPECT_EQ(afterMatch, (State{t0, 0, true}));

  State w = s;
  // Four wrong codes leave the window open and the fifth closes it. After that even the right code
  // is turned away.
  for (int i = 1; i <= 4; ++i) w = attempt(w, false, at(1), false).first;
  EXPECT_TRUE(isOpen(w, at(1), false));
  EXPECT_EQ(w.attempts, 4);
  w = attempt(w, false, at(1), false).first;
  EXPECT_EQ(closedReason(w, at(1), false), ClosedReason::tooManyAttempts);
  EXPECT_FALSE(attempt(w, true, at(1), false).second);

  // An ordinary window is used up by one right code. It falls back to the plain closed state, so
  // the reason reads never and not confirmed.
  const auto [closed, ok] = attempt(s, true, at(1), false);
  EXPECT_TRUE(ok);
  EXPECT_EQ(closed, State::closed());
  EXPECT_EQ(closedReason(closed, at(1), false), ClosedReason::never);
  // An expired window keeps its state on an attempt.
  EXPECT_EQ(attempt(s, false, at(500), false), std::make_pair(s, false));

  EXPECT_TRUE(mayOfferAgain(std::nullopt, t0));
  // Five seconds must pass between offers, and exactly 5.0 is enough.
  EXPECT_FALSE(mayOfferAgain(t0, at(4.9)));
  EXPECT_TRUE(mayOfferAgain(t0, at(5.0)));
  EXPECT_TRUE(shouldPrompt(true, false));
  EXPECT_FALSE(shouldPrompt(true, true));
  EXPECT_FALSE(shouldPrompt(false, false));
  for (auto r : {ClosedReason::never, ClosedReason::confirmed, ClosedReason::tooManyAttempts, ClosedReason::expired,
                 ClosedReason::cancelled})
    EXPECT_EQ(closedReasonFromRaw(rawValue(r)), r);
  EXPECT_EQ(rawValue(ClosedReason::tooManyAttempts), "too_many_attempts");
  EXPECT_EQ(closedReasonFromRaw("Expired"), std::nullopt);
}

TEST(PairingSession, WindowAndRefusalsOnTheManualClock) {
  ManualClock clock;
  int testModeReads = 0;
  PairingSession session([&] { return clock.now; }, [&] { ++testModeReads; return false; });
  EXPECT_FALSE(session.isOpen());
  EXPECT_EQ(session.closedReason(), ClosedReason::never);
  session.open();
  EXPECT_TRUE(session.isOpen());
  // A wrong code returns the running count. The right one closes the window and returns 0.
  EXPECT_EQ(session.attempt(false), (PairingSession::Attempt{false, 1}));
  EXPECT_EQ(session.attempt(true), (PairingSession::Attempt{true, 0}));
  EXPECT_EQ(session.closedReason(), ClosedReason::never);

  const PairingSession::Pin pin{1, 2, 3};
  // The wait is kept per pin: 4.9 of 5 seconds leave about 0.1, compared with a tolerance because
  // of rounding. A pin that was never refused, such as {9}, need not wait.
  session.noteRefusal(pin);
  clock.advance(4.9);
  EXPECT_FALSE(session.mayOffer(pin));
  EXPECT_NEAR(session.cooldownRemaining(pin), 0.1, 1e-6);
  clock.advance(0.1);
  EXPECT_TRUE(session.mayOffer(pin));
  EXPECT_EQ(session.cooldownRemaining(pin), 0);
  EXPECT_TRUE(session.mayOffer({9}));
  EXPECT_EQ(session.cooldownRemaining({9}), 0);

  session.noteRefusal(pin);
  // No time has passed since the refusal, so it is the opening of a new window that clears the
  // wait.
  session.open();
  EXPECT_TRUE(session.mayOffer(pin));
  session.hold();
  clock.advance(1000);
  EXPECT_TRUE(session.isOpen());
  session.close();
  EXPECT_EQ(session.current(), State::closed());
  EXPECT_EQ(session.effectiveDuration(), 120);
  // Test mode was asked for once and kept, although many calls above depend on the duration.
  EXPECT_EQ(testModeReads, 1);

  PairingSession testing([&] { return clock.now; }, [] { return true; });
  EXPECT_EQ(testing.effectiveDuration(), 60);
  testing.open();
  clock.advance(60);
  EXPECT_EQ(testing.closedReason(), ClosedReason::expired);
}

// If two threads read the same count before either wrote it back, one wrong code would be lost and
// the total would be below 4. Four threads also stay under the five wrong codes that close an
// ordinary window.
TEST(PairingSession, ManyThreadsCountEveryWrongCode) {
  PairingSession session([] { return t0; }, [] { return false; });
  session.hold();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { session.attempt(false); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(session.current().attempts, 4);
}
