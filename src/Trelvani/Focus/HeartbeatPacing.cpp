/*
 * Turns facts and instants supplied by the caller into heartbeat intervals, silence deadlines and
 * send decisions. Nothing is remembered between calls, so their order does not matter. A peer that
 * announces no interval is read as sending every second, which deadline() turns into 3 s.
 */
#include "Trelvani/Focus/HeartbeatPacing.h"

#include <algorithm>
#include <cmath>

namespace Trelvani {

double ClientHeartbeatPacing::interval(bool enabled, bool isPassive, bool awaitingReleaseOutcome, bool holdsToken,
                                       bool hostSupports, bool hostHasFocus) {
  const bool idle = enabled && isPassive && !awaitingReleaseOutcome && !holdsToken && hostSupports && hostHasFocus;
  return idle ? idleInterval : activeInterval;
}

// At 1 s the product is 2.5, so the 3 s floor applies; at 5 s the deadline is 12.5 s.
double HeartbeatLiveness::deadline(double interval) { return std::max(interval * missedIntervals, minimumDeadline); }

std::uint16_t HeartbeatLiveness::wire(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double ms = std::round(seconds * 1000.0);  // halves away from zero
  if (ms <= 0) return 0;
  // Tested before the cast, which is undefined for values outside 16 bits; 70 s travels as 65535.
  if (ms >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(ms);
}

double HeartbeatLiveness::interval(std::optional<std::uint16_t> wire) {
  if (!wire || *wire == 0) return ClientHeartbeatPacing::activeInterval;
  return *wire / 1000.0;
}

double HostHeartbeatPacing::announcedInterval(bool enabled, bool masterHasFocus, double idle) {
  return enabled && masterHasFocus ? idle : 1.0;
}

bool HostHeartbeatPacing::shouldSend(bool enabled, bool masterHasFocus, const std::optional<LastSent>& lastSent,
                                     std::optional<Date> lastClientOwnHeartbeat, double clientInterval, Date now,
                                     double idle) {
  if (!enabled || !masterHasFocus || !lastSent) return true;
  if (!lastSent->hasFocus || !lastClientOwnHeartbeat) return true;
  // The allowance follows the client's pace: 1 s gives 2 s, 5 s gives 6 s.
  const double fresh = std::max(clientInterval + 1.0, clientHeartbeatFresh);
  if (secondsBetween(*lastClientOwnHeartbeat, now) > fresh) return true;
  // The jitter lets a slightly early check send: with 30 s idle, 29.75 s is enough.
  return !(secondsBetween(lastSent->at, now) < idle - jitter);
}

bool EchoPacing::isActive(bool enabled, std::optional<Date> lastMouseTraffic, Date now) {
  if (!enabled) return true;
  if (!lastMouseTraffic) return false;
  return secondsBetween(*lastMouseTraffic, now) < activeWindow;
}

}  // namespace Trelvani
