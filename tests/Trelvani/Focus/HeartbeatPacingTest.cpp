/*
 * Pins the timing rules of heartbeats: how often the client sends, how an interval travels as
 * milliseconds and when silence becomes too long, when the host may stay quiet, and how fast
 * echoes run. The rules are called as static functions that receive state and time as arguments,
 * so no test sleeps or needs a clock. Times come from one helper that adds an offset to a shared
 * base. Most tables sit close to both sides of a limit, so a shifted constant or a changed
 * comparison fails by name or value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Trelvani/Focus/HeartbeatPacing.h"

using namespace Trelvani;

namespace {
// Only differences between two of these dates matter; the large base keeps them away from the
// default Date.
Date at(double seconds) { return addingSeconds(Date{}, 1.8e9 + seconds); }
}  // namespace

TEST(ClientHeartbeatPacing, IdleOnlyWhenAllSixConditionsHold) {
  // enabled, passive, awaiting, holdsToken, hostSupports, hostHasFocus
  EXPECT_EQ(ClientHeartbeatPacing::interval(true, true, false, false, true, true), 5.0);
  const bool idle[6] = {true, true, false, false, true, true};
  // Flips one condition at a time: flip 0 passes false, true, false, false, true, true and must
  // fall back to 1.0. This shows that none of the six can be dropped.
  for (int flip = 0; flip < 6; ++flip) {
    bool c[6];
    for (int i = 0; i < 6; ++i) c[i] = i == flip ? !idle[i] : idle[i];
    EXPECT_EQ(ClientHeartbeatPacing::interval(c[0], c[1], c[2], c[3], c[4], c[5]), 1.0) << "flipped " << flip;
  }
}

TEST(HeartbeatLiveness, DeadlineAndWireForm) {
  // The rows fit the larger of 3.0 and 2.5 times the interval: 1.0 gives 2.5 and is raised to 3.0,
  // while 5.0 gives 12.5.
  const std::pair<double, double> deadlines[] = {{0.5, 3.0}, {1.0, 3.0}, {2.0, 5.0}, {5.0, 12.5}};
  for (auto [iv, d] : deadlines) EXPECT_EQ(HeartbeatLiveness::deadline(iv), d) << iv;

  // Milliseconds in 16 bits, rounded and clamped: 1.0005 becomes 1001 where truncation would give
  // 1000, and 70 s would be 70000 and stops at 65535. NaN and infinity need handling before the
  // cast, which is undefined for them in C++.
  const std::pair<double, int> wire[] = {{1.0, 1000},   {5.0, 5000},     {1.0005, 1001}, {0.0004, 0},
                                         {70.0, 65535}, {65.535, 65535}, {-1.0, 0},      {0.0, 0},
                                         {std::numeric_limits<double>::quiet_NaN(), 0},
                                         {std::numeric_limits<double>::infinity(), 65535}};
  for (auto [s, ms] : wire) EXPECT_EQ(HeartbeatLiveness::wire(s), ms) << s;

  // A missing value and a zero both read as the 1 s default, so a zero never becomes an interval
  // of no length.
  EXPECT_EQ(HeartbeatLiveness::interval(std::nullopt), 1.0);
  EXPECT_EQ(HeartbeatLiveness::interval(std::uint16_t{0}), 1.0);
  EXPECT_EQ(HeartbeatLiveness::interval(std::uint16_t{250}), 0.25);
  EXPECT_EQ(HeartbeatLiveness::interval(HeartbeatLiveness::wire(5.0)), 5.0);
}

TEST(HostHeartbeatPacing, AnnouncedIntervalAndSendDecision) {
  EXPECT_EQ(HostHeartbeatPacing::announcedInterval(true, true), 30.0);
  EXPECT_EQ(HostHeartbeatPacing::announcedInterval(true, false), 1.0);
  // With the first flag false, the 12.0 has no influence.
  EXPECT_EQ(HostHeartbeatPacing::announcedInterval(false, true, 12.0), 1.0);

  using Last = HostHeartbeatPacing::LastSent;
  struct Case {
    const char* name;
    bool enabled, masterHasFocus;
    std::optional<Last> last;
    std::optional<double> client;  // seconds of the client's own heartbeat
    double clientInterval, now;
    bool send;
  };
  // Sent at offset 0 with focus; rows using it differ in one condition or in time.
  const Last focused{at(0), true};
  const Case cases[] = {
      {"quiet while all hold", true, true, focused, 9.5, 1.0, 10.0, false},
      {"no previous heartbeat", true, true, std::nullopt, 0.0, 1.0, 1.0, true},
      {"previous carried no focus", true, true, Last{at(0), false}, 0.0, 1.0, 1.0, true},
      {"pacing off", false, true, focused, 0.0, 1.0, 1.0, true},
      {"master without focus", true, false, focused, 0.0, 1.0, 1.0, true},
      {"no client heartbeat yet", true, true, focused, std::nullopt, 1.0, 1.0, true},
      {"slow client 5.9 s is fresh", true, true, focused, 0.0, 5.0, 5.9, false},
      {"slow client 6.1 s is stale", true, true, focused, 0.0, 5.0, 6.1, true},
      {"fast client: 2.0 s window", true, true, focused, 0.0, 0.5, 2.0, false},
      {"fast client: beyond 2.0 s", true, true, focused, 0.0, 0.5, 2.1, true},
      {"just before the early send", true, true, focused, 29.7, 1.0, 29.7, false},
      {"a quarter second early", true, true, focused, 29.75, 1.0, 29.75, true},
  };
  for (const auto& c : cases) {
    std::optional<Date> client;
    // The test is on the optional, not its value: offset 0.0 still makes a date, and only nullopt
    // means no client heartbeat.
    if (c.client) client = at(*c.client);
    EXPECT_EQ(HostHeartbeatPacing::shouldSend(c.enabled, c.masterHasFocus, c.last, client, c.clientInterval, at(c.now)),
              c.send)
        << c.name;
  }
}

TEST(EchoPacing, ActiveWindowAroundPointerTraffic) {
  EXPECT_TRUE(EchoPacing::isActive(false, std::nullopt, at(0)));
  EXPECT_FALSE(EchoPacing::isActive(true, std::nullopt, at(0)));
  // The window is half open: 9.9 s after the traffic is active, exactly 10.0 s is not.
  EXPECT_TRUE(EchoPacing::isActive(true, at(0), at(9.9)));
  EXPECT_FALSE(EchoPacing::isActive(true, at(0), at(10.0)));
  EXPECT_TRUE(EchoPacing::isActive(true, at(5), at(0)));  // a time in the future counts
  EXPECT_EQ(EchoPacing::interval(true), 1.0);
  EXPECT_EQ(EchoPacing::interval(false), 3.0);
}
