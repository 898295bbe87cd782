/*
 * Decides whether pairing is open, counts wrong digit entries and remembers when a pin was
 * refused. The PairingWindow functions are pure: they take a state and a time and return an answer
 * or a new state. PairingSession owns the current state, the refusal times and the clock, and
 * calls those functions under one mutex. Opening or holding replaces the state and clears the
 * refusals, and each attempt stores the state it gets back.
 */
#include "Trelvani/Host/Security/PairingSession.h"

#include <algorithm>
#include <array>

#include "Trelvani/LaunchOptions.h"

namespace Trelvani {

namespace PairingWindow {
namespace {
// Indexed by the enumerator's numeric value, so the order must match ClosedReason.
constexpr std::array<std::string_view, 5> kRaw = {"never", "confirmed", "too_many_attempts", "expired", "cancelled"};
double limit(bool testMode) { return testMode ? testModeAutoDismiss : windowDuration; }
}  // namespace

std::string_view rawValue(ClosedReason reason) { return kRaw[static_cast<std::size_t>(reason)]; }
std::optional<ClosedReason> closedReasonFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return static_cast<ClosedReason>(i);
  return std::nullopt;
}

State opened(Date at) { return {at, 0, false}; }
State held(Date at) { return {at, 0, true}; }

bool isOpen(const State& state, Date now, bool testMode) {
  // The attempt limit also closes a held window; holding lifts only the time limit.
  if (!state.openedAt || state.attempts >= maxAttempts) return false;
  if (state.held) return true;
  return secondsBetween(*state.openedAt, now) < limit(testMode);
}

// Tests in the same order as isOpen, so it gives no reason exactly when the window is open. Change
// the two together.
std::optional<ClosedReason> closedReason(const State& state, Date now, bool testMode) {
  if (!state.openedAt) return ClosedReason::never;
  if (state.attempts >= maxAttempts) return ClosedReason::tooManyAttempts;
  if (state.held) return std::nullopt;
  if (secondsBetween(*state.openedAt, now) < limit(testMode)) return std::nullopt;
  return ClosedReason::expired;
}

std::pair<State, bool> attempt(const State& state, bool digitsMatch, Date now, bool testMode) {
  // With the window closed even matching digits fail, and the attempt is not counted.
  if (!isOpen(state, now, testMode)) return {state, false};
  if (digitsMatch) {
    // A match closes an ordinary window, so one opening pairs once. A held window stays open and
    // its count starts again at 0.
    if (!state.held) return {State::closed(), true};
    State next = state;
    next.attempts = 0;
    return {next, true};
  }
  State next = state;
  ++next.attempts;
  return {next, false};
}

bool mayOfferAgain(std::optional<Date> refusedAt, Date now) {
  // Without a refusal an offer is allowed at once; after one, it is allowed from exactly
  // retryInterval on.
  return !refusedAt || secondsBetween(*refusedAt, now) >= retryInterval;
}

bool shouldPrompt(bool requireTrust, bool isKnownPeer) { return requireTrust && !isKnownPeer; }

}  // namespace PairingWindow

PairingSession& PairingSession::shared() {
  static PairingSession session(currentDate, [] { return LaunchOptions::current().isTestMode; });
  return session;
}

PairingSession::PairingSession(Clock clock, std::function<bool()> testMode)
    : clock_(std::move(clock)), readTestMode_(std::move(testMode)) {}

// The caller must hold lock_, because the first call stores the flag. Later calls reuse it, so the
// time limit cannot change during a window. An empty reader counts as false.
bool PairingSession::testModeLocked() {
  if (!testMode_) testMode_ = readTestMode_ ? readTestMode_() : false;
  return *testMode_;
}

bool PairingSession::isOpen() {
  std::lock_guard<std::mutex> guard(lock_);
  return PairingWindow::isOpen(state_, clock_(), testModeLocked());
}

PairingWindow::State PairingSession::current() {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

std::optional<PairingWindow::ClosedReason> PairingSession::closedReason() {
  std::lock_guard<std::mutex> guard(lock_);
  return PairingWindow::closedReason(state_, clock_(), testModeLocked());
}

void PairingSession::open() {
  std::lock_guard<std::mutex> guard(lock_);
  state_ = PairingWindow::opened(clock_());
  refused_.clear();
}

void PairingSession::hold() {
  std::lock_guard<std::mutex> guard(lock_);
  state_ = PairingWindow::held(clock_());
  refused_.clear();
}

void PairingSession::close() {
  std::lock_guard<std::mutex> guard(lock_);
  // Unlike open and hold, this keeps the refusals, so running cooldowns continue.
  state_ = PairingWindow::State::closed();
}

void PairingSession::forgetRefusals() {
  std::lock_guard<std::mutex> guard(lock_);
  refused_.clear();
}

PairingSession::Attempt PairingSession::attempt(bool digitsMatch) {
  std::lock_guard<std::mutex> guard(lock_);
  // Judging and storing happen under one lock, so two simultaneous attempts cannot both use the
  // same ordinary window or lose a count.
  auto [next, paired] = PairingWindow::attempt(state_, digitsMatch, clock_(), testModeLocked());
  state_ = next;
  return {paired, state_.attempts};
}

bool PairingSession::mayOffer(const Pin& pin) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = refused_.find(pin);
  return PairingWindow::mayOfferAgain(it == refused_.end() ? std::nullopt : std::optional<Date>(it->second), clock_());
}

void PairingSession::noteRefusal(const Pin& pin) {
  std::lock_guard<std::mutex> guard(lock_);
  refused_[pin] = clock_();
}

double PairingSession::cooldownRemaining(const Pin& pin) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = refused_.find(pin);
  if (it == refused_.end()) return 0;
  // Clamped to 0 once the interval has passed, the point from which mayOffer agrees again.
  return std::max(0.0, PairingWindow::retryInterval - secondsBetween(it->second, clock_()));
}

double PairingSession::effectiveDuration() {
  bool testMode;
  {
    std::lock_guard<std::mutex> guard(lock_);
    testMode = testModeLocked();
  }
  return testMode ? PairingWindow::testModeAutoDismiss : PairingWindow::windowDuration;
}

}  // namespace Trelvani
