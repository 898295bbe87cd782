#pragma once
// Timing rules of the focus link's heartbeats: the wire form of an interval
// and the host's decision to send its own heartbeat. No state, no clock.
#include <cstdint>
#include <optional>

namespace Trelvani {

namespace HeartbeatLiveness {
inline constexpr double minimumDeadline = 3.0;
inline constexpr double missedIntervals = 2.5;
// Seconds to wire milliseconds: rounded half away from zero, clamped to
// 0…65535; not a number gives 0 (read as "no interval").
std::uint16_t wire(double seconds);
// The larger of 2.5 intervals and 3 s.
double deadline(double interval);
}  // namespace HeartbeatLiveness

namespace HostHeartbeatPacing {
inline constexpr double idleInterval = 30.0;
inline constexpr double clientHeartbeatFresh = 2.0;
inline constexpr double jitter = 0.25;

struct LastSent {
  double at = 0;  // seconds on the caller's clock
  bool hasFocus = false;
};

// True unless the host holds the focus, its last heartbeat said so, the
// client's own heartbeat is fresh and less than idleInterval − jitter have
// passed since the last one. Times are seconds on one clock.
bool shouldSend(bool enabled, bool masterHasFocus, const std::optional<LastSent>& lastSent,
                const std::optional<double>& lastClientOwnHeartbeat, double clientInterval, double now,
                double idle = idleInterval);
}  // namespace HostHeartbeatPacing

}  // namespace Trelvani
