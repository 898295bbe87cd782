/*
 * Lets the rest of the program drive the focus protocol without knowing which role it plays. Local
 * events (edge hits, keyboard switches, releases) and received messages go in through the methods;
 * state changes, errors and outgoing messages come back through the registered handlers. Both
 * roles share the interface, so an implementation leaves the calls that belong to the other role
 * empty, as ClientFocusManager does with transferFocusToDevice.
 */
#pragma once
// The interface of a focus manager. Implementations are shared by reference;
// each registration replaces the handler registered before.
#include <cstdint>
#include <functional>
#include <optional>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Focus/FocusError.h"
#include "Trelvani/Focus/FocusProtocolMessage.h"
#include "Trelvani/Protocol/FocusMessages.h"

namespace Trelvani {

class FocusManager {
 public:
  using StateHandler = std::function<void(FocusState)>;
  using ErrorHandler = std::function<void(const FocusError&)>;
  using SendHandler = std::function<void(const UUID& target, const FocusProtocolMessage&)>;
  // Edge, mouse y, placement, overshoot, target display id.
  using AcquiredHandler = std::function<void(Edge, double, FocusPlacement, double, std::uint32_t)>;
  using LostHandler = std::function<void()>;
  using ResolveHandler = std::function<std::optional<UUID>(const UUID&)>;
  using SameMacHandler = std::function<bool(const UUID&, const UUID&)>;

  // Virtual, so that an implementation can be destroyed through a pointer to this interface.
  virtual ~FocusManager() = default;

  virtual void start() = 0;
  virtual void stop() = 0;
  // The default hasFocus() is derived from this, so an implementation that also holds focus in
  // another state has to override hasFocus().
  virtual FocusState getCurrentFocusState() const = 0;
  // By default: focus is held exactly in state active.
  virtual bool hasFocus() const { return getCurrentFocusState() == FocusState::active; }
  virtual std::optional<UUID> getCurrentToken() const = 0;
  virtual void handleEdgeDetection(Edge edge, double mouseY, double overshootPx) = 0;
  virtual void transferFocusToDevice(const UUID& device, Edge edge, double mouseY, FocusPlacement placement) = 0;
  virtual void requestKeyboardSwitch(Edge direction) = 0;
  // The placement has no default here. ClientFocusManager declares one, but default arguments
  // follow the static type, so calls through this interface must pass it.
  virtual void releaseFocus(Edge edge, double mouseY, FocusPlacement placement) = 0;
  virtual void handleGrantFocus(const GrantFocusMessage& message) = 0;
  virtual void handleFocusAcquired(const FocusAcquiredMessage& message) = 0;
  virtual void handleReleaseFocus(const ReleaseFocusMessage& message) = 0;
  virtual void handleReleaseAck(const ReleaseAckMessage& message) = 0;
  virtual void handleDenyRelease(const DenyReleaseMessage& message) = 0;
  virtual void handleDenyFocus(const DenyFocusMessage& message) = 0;
  virtual void handleHeartbeat(const HeartbeatMessage& message) = 0;
  virtual void handleHeartbeatAck(const HeartbeatAckMessage& message) = 0;
  virtual void handleFocusRevoked(const FocusRevokedMessage& message) = 0;
  // ClientFocusManager stores these handlers without a lock, so register them before start().
  virtual void onFocusStateChanged(StateHandler handler) = 0;
  virtual void onFocusError(ErrorHandler handler) = 0;
  virtual void onSendMessage(SendHandler handler) = 0;
  virtual void onFocusAcquired(AcquiredHandler handler) = 0;
  virtual void onFocusLost(LostHandler handler) = 0;
  virtual void onResolveActiveDevice(ResolveHandler handler) = 0;
  virtual void onCheckSameMac(SameMacHandler handler) = 0;
};

}  // namespace Trelvani
