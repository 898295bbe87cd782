/*
 * Checks two timing rules on made-up times, so nothing waits and no real clock is read. The hold
 * rule is a pure function of its three inputs; the deadline object carries the next due time from
 * one call to the next, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Trelvani/Domain/ClientCycleDeadline.h"
#include "Trelvani/Domain/LinkHoldRule.h"

using namespace Trelvani;
using Decision = LinkHoldRule::Decision;
using Deadline = ClientCycleDeadline;

TEST(LinkHoldRule, Decisions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Silence must stay below 60 s, while an echo age of exactly 7 s still holds. A missing,
  // negative or NaN echo drops the link, as does a NaN silence, so a broken measurement does not
  // keep it.
  struct Case {
    double silent;
    std::optional<double> echo;
    bool enabled;
    Decision expected;
  } cases[] = {
      {59.9, 7.0, true, Decision::hold},  {60.0, 1.0, true, Decision::drop},  {10, 7.01, true, Decision::drop},
      {10, std::nullopt, true, Decision::drop}, {10, 1.0, false, Decision::drop}, {10, -0.1, true, Decision::drop},
      {10, nan, true, Decision::drop},    {nan, 1.0, true, Decision::drop},  {0, 0, true, Decision::hold},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinkHoldRule::decide(c.silent, c.echo, c.enabled), c.expected) << c.silent << " " << c.echo.value_or(-99);
}

namespace {
// A negative wall time means none was given, and one running in step with the uptime is made up.
Deadline::Instant at(double mono, double wall = -1) { return {mono, wall < 0 ? mono + 1.7e9 : wall}; }
}  // namespace

TEST(ClientCycleDeadline, ReportsOwnStallsOnEitherClock) {
  Deadline d;
  EXPECT_FALSE(d.cycleRan(at(10.0), 1.0));
  EXPECT_FALSE(d.cycleRan(at(11.0), 1.0));
  // Due at 11 + 1 = 12, run at 14.5. Both clocks are 2.5 s late here, and the uptime clock is the
  // one named.
  EXPECT_EQ(d.cycleRan(at(14.5), 1.0), (Deadline::Late{2.5, 1.0, Deadline::Clock::mono}));
  // 3.0 s late by the wall clock, 0.5 s by uptime.
  EXPECT_EQ(d.cycleRan(at(16.0, 14.5 + 1.7e9 + 4.0), 1.0), (Deadline::Late{3.0, 1.0, Deadline::Clock::wall}));

  Deadline exact;
  exact.cycleRan(at(0.0, 100.0), 1.0);
  EXPECT_FALSE(exact.cycleRan(at(3.0, 103.0), 5.0));   // exactly 2.0 s late is not late
  EXPECT_EQ(exact.dueInterval(), 5.0);
  // The interval of the report is the one that was due.
  EXPECT_EQ(exact.cycleRan(at(20.0, 120.0), 1.0)->interval, 5.0);

  Deadline first;
  EXPECT_FALSE(first.cycleRan(at(1e9), 1.0));   // the first cycle is never late
  // Stopping clears the deadline, so the cycle after it counts as a first one again, however much
  // time has passed.
  first.stop();
  EXPECT_EQ(first, Deadline());
  EXPECT_FALSE(first.cycleRan(at(5e9), 1.0));
}

TEST(ClientCycleDeadline, TimerRestartKeepsAMissedDeadline) {
  Deadline d;
  d.cycleRan(at(0.0, 100.0), 1.0);                   // due at 1.0
  d.timerRestarted(at(6.0, 106.0), 3.0);             // 5 s late: the deadline stands
  EXPECT_EQ(d.due(), at(1.0, 101.0));
  // Lateness is counted from the deadline that was kept, 6.5 - 1.0 = 5.5, and reported with its
  // interval of 1, not the restarted timer's 3.
  EXPECT_EQ(d.cycleRan(at(6.5, 106.5), 3.0), (Deadline::Late{5.5, 1.0, Deadline::Clock::mono}));

  Deadline e;
  e.cycleRan(at(0.0, 100.0), 1.0);
  e.timerRestarted(at(2.0, 102.0), 4.0);             // 1 s late: re-armed
  EXPECT_EQ(e.due(), at(6.0, 106.0));
  EXPECT_EQ(e.dueInterval(), 4.0);
  // Without an earlier deadline the restart sets one: 2 + 4 = 6.
  Deadline unarmed;
  unarmed.timerRestarted(at(2.0, 102.0), 4.0);
  EXPECT_EQ(unarmed, Deadline(at(6.0, 106.0), 4.0));
  EXPECT_EQ(Deadline::clockFromRaw("wall"), Deadline::Clock::wall);
  EXPECT_FALSE(Deadline::clockFromRaw("Wall"));
}
