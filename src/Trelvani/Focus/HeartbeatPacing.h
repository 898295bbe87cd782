#pragma once
// The timing rules of the focus link: how often each side sends heartbeats,
// how an interval travels on the wire, and when a silent peer counts as lost.
// No state, no clock: every instant comes in from the caller.
#include <cstdint>
#include <optional>

#include "Trelvani/Domain/Date.h"

namespace Trelvani {

// The client's own heartbeat interval.
struct ClientHeartbeatPacing {
  static constexpr double activeInterval = 1.0;
  static constexpr double idleInterval = 5.0;

  // The idle interval only while idle pacing is on, the client is passive,
  // waits for no release outcome, holds no token, and the host both announces
  // its interval and holds focus itself.
  static double interval(bool enabled, bool isPassive, bool awaitingReleaseOutcome, bool holdsToken,
                         bool hostSupports, bool hostHasFocus);
};

struct HeartbeatLiveness {
  static constexpr double minimumDeadline = 3.0;
  static constexpr double missedIntervals = 2.5;

  // How long a peer may stay silent: 2.5 intervals, at least 3 s.
  static double deadline(double interval);
  // Milliseconds, rounded half away from zero, clamped to 0...65535. A value
  // that is not a number gives 0 (no interval).
  static std::uint16_t wire(double seconds);
  // Absent or 0 means the active interval of 1 s.
  static double interval(std::optional<std::uint16_t> wire);
};

// The host's side; the client's own flow does not use it.
struct HostHeartbeatPacing {
  static constexpr double idleInterval = 30.0;
  static constexpr double clientHeartbeatFresh = 2.0;
  static constexpr double jitter = 0.25;

  struct LastSent {
    Date at;
    bool hasFocus = false;
  };

  static double announcedInterval(bool enabled, bool masterHasFocus, double idle = idleInterval);
  // Whether the host sends its heartbeat now: it stays quiet only while it
  // keeps focus, its last heartbeat said so, the client's own heartbeat is
  // fresh, and its last one is younger than the idle interval less the jitter.
  static bool shouldSend(bool enabled, bool masterHasFocus, const std::optional<LastSent>& lastSent,
                         std::optional<Date> lastClientOwnHeartbeat, double clientInterval, Date now,
                         double idle = idleInterval);
};

// The rate of UDP echo probes around pointer traffic (host role).
struct EchoPacing {
  static constexpr double activeInterval = 1.0;
  static constexpr double idleInterval = 3.0;
  static constexpr double activeWindow = 10.0;

  static bool isActive(bool enabled, std::optional<Date> lastMouseTraffic, Date now);
  static double interval(bool active) { return active ? activeInterval : idleInterval; }
};

}  // namespace Trelvani
