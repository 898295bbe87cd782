/*
 * Compares the moment a cycle runs with the instant it was due, and reports a lag beyond the slack
 * on either clock. Each run stores the next due instant with its interval, and stop forgets both.
 */
#include "Trelvani/Domain/ClientCycleDeadline.h"

#include <chrono>

namespace Trelvani {

ClientCycleDeadline::Instant ClientCycleDeadline::Instant::now() {
  using namespace std::chrono;
  const double mono = duration<double>(steady_clock::now().time_since_epoch()).count();
  const double wall = duration<double>(system_clock::now().time_since_epoch()).count();
  return {mono, wall};
}

void ClientCycleDeadline::stop() {
  due_.reset();
  dueInterval_ = 0;
}

// Needs due_ to be set, which both callers check first; negative values mean early.
ClientCycleDeadline::Lateness ClientCycleDeadline::lateness(Instant now) const {
  const double dm = now.mono - due_->mono;
  const double dw = now.wall - due_->wall;
  // When the comparison is undecided (a NaN), the wall clock's value stands.
  const double larger = dm > dw ? dm : dw;
  return {dm, dw, larger};
}

void ClientCycleDeadline::timerRestarted(Instant now, double interval) {
  if (due_ && lateness(now).larger > ClientSelfStallRule::slackSeconds) return;
  due_ = now.adding(interval);
  dueInterval_ = interval;
}

std::optional<ClientCycleDeadline::Late> ClientCycleDeadline::cycleRan(Instant now, double interval) {
  if (!due_) {
    due_ = now.adding(interval);
    dueInterval_ = interval;
    return std::nullopt;
  }
  // Measured before re-arming, which overwrites the missed deadline. Due at 10 on both clocks, a
  // run at 13 reports 3 seconds; one at 12 only equals the slack and reports nothing.
  const Lateness m = lateness(now);
  const double oldInterval = dueInterval_;
  due_ = now.adding(interval);
  dueInterval_ = interval;
  if (m.larger > ClientSelfStallRule::slackSeconds)
    return Late{m.larger, oldInterval, m.mono < m.wall ? Clock::wall : Clock::mono};
  return std::nullopt;
}

}  // namespace Trelvani
