/*
 * Answers connection questions from its arguments alone, keeping no state between calls; a missing
 * time counts as a stall for the heartbeat but earns no grace on discovery loss.
 */
#include "Trelvani/Host/Network/IncomingAdmissionRule.h"

namespace Trelvani {

std::optional<IncomingBindRule::Refusal> IncomingBindRule::refusalFromRaw(std::string_view raw) {
  if (raw == "role-host") return Refusal::roleHost;
  if (raw == "role-off") return Refusal::roleOff;
  return std::nullopt;
}

bool IncomingBindRule::bindsAtAccept(bool /*usesTLS*/) { return false; }

std::optional<IncomingBindRule::Refusal> IncomingBindRule::refusal(ConnectionRole chosen) {
  switch (chosen) {
    case ConnectionRole::host: return Refusal::roleHost;
    case ConnectionRole::off: return Refusal::roleOff;
    case ConnectionRole::client: break;
  }
  return std::nullopt;
}

bool HostTeardownRule::heartbeatHasStalled(DeviceRole role, int connectedClients,
                                           std::optional<double> secondsSinceLastCycle) {
  if (role != DeviceRole::host || connectedClients < 1) return false;
  // With a client connected, a cycle that never ran is a stall too.
  if (!secondsSinceLastCycle) return true;
  // Exactly 15 seconds still passes.
  return *secondsSinceLastCycle > heartbeatStallThreshold;
}

bool DiscoveryLossRule::keepsConnection(bool authenticated, std::optional<Date> authenticatedAt, Date now) {
  if (!authenticated || !authenticatedAt) return false;
  const double since = secondsBetween(*authenticatedAt, now);
  // A negative span, from a clock set back, gets no grace; 4.9 seconds keeps the connection, 5
  // does not.
  return since >= 0 && since < freshConnectionGrace;
}

}  // namespace Trelvani
