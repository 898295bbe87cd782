#include "Trelvani/Focus/HeartbeatPacing.h"

#include <algorithm>
#include <cmath>

namespace Trelvani {

std::uint16_t HeartbeatLiveness::wire(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms) || ms <= 0) return 0;
  if (ms >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(ms);
}

double HeartbeatLiveness::deadline(double interval) { return std::max(interval * missedIntervals, minimumDeadline); }

bool HostHeartbeatPacing::shouldSend(bool enabled, bool masterHasFocus, const std::optional<LastSent>& lastSent,
                                     const std::optional<double>& lastClientOwnHeartbeat, double clientInterval,
                                     double now, double idle) {
  if (!enabled || !masterHasFocus || !lastSent || !lastSent->hasFocus || !lastClientOwnHeartbeat) return true;
  const bool fresh = now - *lastClientOwnHeartbeat <= std::max(clientInterval + 1.0, clientHeartbeatFresh);
  if (!fresh) return true;
  return now - lastSent->at >= idle - jitter;
}

}  // namespace Trelvani
