#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Trelvani/Focus/HeartbeatPacing.h"

using namespace Trelvani;

TEST(HeartbeatLiveness, WireFormRoundsAndClamps) {
  const std::vector<std::pair<double, int>> faelle = {
      {1.0, 1000},     {30.0, 30000}, {1.0005, 1001}, {0.0004, 0}, {70.0, 65535}, {-1.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 65535}};
  for (const auto& [sekunden, ms] : faelle) EXPECT_EQ(HeartbeatLiveness::wire(sekunden), ms) << sekunden;
  EXPECT_EQ(HeartbeatLiveness::deadline(1.0), 3.0);
  EXPECT_EQ(HeartbeatLiveness::deadline(5.0), 12.5);
}

TEST(HostHeartbeatPacing, SendsOnlyOncePerIdleIntervalWhileAllIsQuiet) {
  using LS = HostHeartbeatPacing::LastSent;
  struct Fall {
    bool enabled, focus;
    std::optional<LS> last;
    std::optional<double> client;
    double clientInterval, now;
    bool send;
  };
  const std::vector<Fall> faelle = {
      {true, true, LS{100, true}, 110, 1.0, 111, false},     // quiet: hold back
      {true, true, LS{100, true}, 129, 1.0, 129.74, false},  // just before idle − jitter
      {true, true, LS{100, true}, 129, 1.0, 129.75, true},   // idle interval reached
      {true, true, LS{100, true}, 108, 1.0, 111, true},      // client stale (3 s > 2 s)
      {true, true, LS{100, true}, 106, 5.0, 111, false},     // with 5 s announced, 5 s is fresh
      {true, true, LS{100, false}, 110, 1.0, 111, true},     // focus flag changed
      {true, false, LS{100, true}, 110, 1.0, 111, true},     // client holds the focus
      {false, true, LS{100, true}, 110, 1.0, 111, true},     // pacing off
      {true, true, std::nullopt, 110, 1.0, 111, true},       // first heartbeat
      {true, true, LS{100, true}, std::nullopt, 1.0, 111, true},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const auto& f = faelle[i];
    EXPECT_EQ(HostHeartbeatPacing::shouldSend(f.enabled, f.focus, f.last, f.client, f.clientInterval, f.now), f.send)
        << "case " << i;
  }
}
