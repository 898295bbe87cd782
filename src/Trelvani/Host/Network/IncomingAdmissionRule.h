#pragma once
// Decision rules of the host role's connection handling: admission without a
// free slot, binding of incoming connections, automatic dialling,
// teardown, heartbeat stalls and the survival of a fresh connection when the
// peer's announcement disappears. Pure functions; times come in.
#include <optional>
#include <string_view>

#include "Trelvani/Domain/ConnectionState.h"
#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Domain/RoleMemory.h"

namespace Trelvani {

struct IncomingAdmissionRule {
  enum class WithoutSlot { reject, observe };
  static WithoutSlot withoutSlot(bool isEnforcing) { return isEnforcing ? WithoutSlot::reject : WithoutSlot::observe; }
};

struct IncomingBindRule {
  enum class Refusal { roleHost, roleOff };
  static std::string_view rawValue(Refusal refusal) { return refusal == Refusal::roleHost ? "role-host" : "role-off"; }
  static std::optional<Refusal> refusalFromRaw(std::string_view raw);

  // No connection binds at accept: one without TLS has proven nothing about
  // its peer yet, one with TLS binds once its caller is known.
  static bool bindsAtAccept(bool usesTLS);
  static bool bindsNow(bool callerTrusted) { return callerTrusted; }
  static std::optional<Refusal> refusal(ConnectionRole chosen);
};

struct HostDialRule {
  static bool dialsAutomatically(bool isPaired, bool advertisesHost, bool enforcing) {
    return !advertisesHost && (isPaired || !enforcing);
  }
  static bool isComplete(int established, int expected) { return established >= expected; }
  static bool dialsOnDiscovery(bool inLayout, bool stillExpecting) { return inLayout || stillExpecting; }
};

struct HostTeardownRule {
  static constexpr double heartbeatStallThreshold = 15;

  static bool allowsFullTeardown(DeviceRole role) { return role != DeviceRole::host; }
  static bool needsFocusManagerRearm(DeviceRole role, bool hasFocusManager) {
    return role == DeviceRole::host && !hasFocusManager;
  }
  static bool purgesManagerOnTerminalDrop(bool isTerminalDrop, bool stillHeld) { return isTerminalDrop && stillHeld; }
  static bool redialsAfterTerminalDrop(DeviceRole role) { return role == DeviceRole::host; }
  static bool heartbeatHasStalled(DeviceRole role, int connectedClients, std::optional<double> secondsSinceLastCycle);
};

struct DiscoveryLossRule {
  static constexpr double freshConnectionGrace = 5;
  static bool keepsConnection(bool authenticated, std::optional<Date> authenticatedAt, Date now);
};

}  // namespace Trelvani
