/*
 * Decides when input after a long pause should wake the fleet, and lets later joiners share that
 * wake for a limited time. The wake rule is plain state driven by the caller's clock, and the
 * state class runs it under a lock. The remaining functions are stateless choices about mouse
 * blocking and LAN announcements.
 */
#include "Trelvani/Host/Domain/FleetWakeRule.h"

#include <cmath>

namespace Trelvani {

FleetWakeRule::Decision FleetWakeRule::noteInput(Date now) {
  // The first input wakes with -1, as there is no earlier input to measure from.
  if (!lastInput) {
    windowEnd = addingSeconds(now, joinWindow);
    windowIdleS = -1;
    lastInput = now;
    return Decision::wake(-1);
  }
  const double gap = secondsBetween(*lastInput, now);
  lastInput = now;
  // The gap runs between neighbouring inputs, so steady input never reaches the threshold: 299 s
  // does nothing, 300 s wakes with 300. An open join window stays as it is.
  if (gap < idleThreshold) return Decision::none();
  const double whole = std::trunc(gap);
  // Clamped because casting a double beyond the int range is undefined.
  const int idle = whole >= 2147483647.0 ? 2147483647 : static_cast<int>(whole);
  windowEnd = addingSeconds(now, joinWindow);
  windowIdleS = idle;
  return Decision::wake(idle);
}

std::optional<int> FleetWakeRule::joinWake(Date now) const {
  if (windowEnd && now <= *windowEnd) return windowIdleS;
  return std::nullopt;
}

FleetWakeRule::Decision FleetWakeState::noteInput(Date now) {
  std::lock_guard guard(lock_);
  return rule_.noteInput(now);
}

std::optional<int> FleetWakeState::joinWake(Date now) const {
  std::lock_guard guard(lock_);
  return rule_.joinWake(now);
}

bool LocalMouseBlockRule::armsBlock(CGEventType type) {
  switch (type) {
    case CGEventType::leftMouseDown:
    case CGEventType::rightMouseDown:
    case CGEventType::otherMouseDown:
    case CGEventType::mouseMoved:
    case CGEventType::scrollWheel: return true;
    default: return false;
  }
}

bool LocalMouseBlockRule::isBlockedDuringHold(RemoteInputKind kind) {
  switch (kind) {
    case RemoteInputKind::mouseMove:
    case RemoteInputKind::mouseDown:
    case RemoteInputKind::mouseDrag:
    case RemoteInputKind::scroll: return true;
    default: return false;
  }
}

LANAdvertiseRule::Decision LANAdvertiseRule::decide(bool roleAdvertises, bool listenerUp,
                                                    const std::optional<std::string>& published,
                                                    const std::optional<std::string>& current) {
  if (!roleAdvertises) return Decision::skip("role-off");
  if (!listenerUp) return Decision::skip("no-listener");
  // With no current address, whatever was published before stays.
  if (!current) return Decision::keep();
  if (!published || *published != *current) return Decision::publish(*current);
  return Decision::keep();
}

std::optional<double> LANAdvertiseRule::retryDelay(int afterAttempt) {
  // Attempts count from 0: 0 gives 2 s, 9 gives 30 s, and 10 ends the retries.
  if (afterAttempt < 0 || afterAttempt >= static_cast<int>(retryDelays.size())) return std::nullopt;
  return retryDelays[static_cast<std::size_t>(afterAttempt)];
}

}  // namespace Trelvani
