#pragma once
// The client side of the focus protocol. The host is the master: it grants
// input focus to one machine at a time. This manager takes grants for this
// machine, releases focus at a usable outer edge or on request, learns the
// edges the host refused as walls, keeps its focus token alive, sends its own
// paced heartbeats and answers the master's, and drops into safe mode when the
// master falls silent. It holds the focus state only and never touches input.
//
// Threads: the public members may be called from any thread. Every state
// change runs as one block on the manager's own serial queue; the queries
// wait for the blocks queued before them and must not be called from that
// queue. Callbacks and outgoing messages are posted to the
// main queue in the order they arise; the heartbeat timer runs on the main
// run loop. Register the callbacks before start(). Own the manager through
// create(): queued work and timers hold it weakly.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/ClientCycleDeadline.h"
#include "Trelvani/Domain/ScreenLayout.h"
#include "Trelvani/Focus/FocusManager.h"
#include "Trelvani/Focus/FocusTokenManager.h"
#include "Trelvani/LaunchOptions.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Runtime/SerialQueue.h"

namespace Trelvani {

class ClientFocusManager final : public FocusManager, public std::enable_shared_from_this<ClientFocusManager> {
 public:
  // Whether a grant's target id denotes this machine, and how many own
  // service names were consulted (for the log).
  struct GrantTargetCheck {
    bool isSelf = false;
    std::size_t ownNames = 0;
  };
  // (target, this client's device id, its host name). Runs on the focus queue.
  using SelfCheck = std::function<GrantTargetCheck(const UUID& target, const UUID& deviceId,
                                                   const std::string& localHostname)>;
  using CycleClock = std::function<ClientCycleDeadline::Instant()>;

  // What the manager runs on. Without a self check the grant's target is
  // compared by PeerIdentity::isSelf against this machine's interface
  // addresses and the shared OwnServiceNames.
  struct Environment {
    MainQueue& mainQueue;
    SelfCheck isSelf = {};
    CycleClock cycleClock = ClientCycleDeadline::Instant::now;  // uptime and wall seconds
    bool linkHold = true;                                       // gates the self-stall rule; on in the client
    DiagLog* log = nullptr;                                     // default: DiagLog::shared()
  };

  enum class State : std::uint8_t { clientInactive, clientActive, clientReleasing, safeMode };
  static const char* stateName(State s);

  static std::shared_ptr<ClientFocusManager> create(const UUID& deviceId, const UUID& masterDeviceId,
                                                    std::string localHostname, ScreenLayout screenLayout,
                                                    Environment environment, double tokenTimeout = 5.0,
                                                    bool idleNetPacing = LaunchOptions::current().idleNetPacing);
  ~ClientFocusManager() override;
  ClientFocusManager(const ClientFocusManager&) = delete;
  ClientFocusManager& operator=(const ClientFocusManager&) = delete;

  // FocusManager
  void start() override;
  void stop() override;
  FocusState getCurrentFocusState() const override;
  bool hasFocus() const override;
  std::optional<UUID> getCurrentToken() const override;
  void handleEdgeDetection(Edge edge, double mouseY, double overshootPx) override;
  // A master's operation; the client does nothing.
  void transferFocusToDevice(const UUID&, Edge, double, FocusPlacement = FocusPlacement::edge) override {}
  void requestKeyboardSwitch(Edge direction) override;
  void releaseFocus(Edge edge, double mouseY, FocusPlacement placement = FocusPlacement::edge) override;
  void handleGrantFocus(const GrantFocusMessage& message) override;
  void handleFocusAcquired(const FocusAcquiredMessage&) override {}  // a master receives it
  void handleReleaseFocus(const ReleaseFocusMessage&) override {}    // a master receives it
  void handleReleaseAck(const ReleaseAckMessage& message) override;
  void handleDenyRelease(const DenyReleaseMessage& message) override;
  void handleDenyFocus(const DenyFocusMessage& message) override;
  void handleHeartbeat(const HeartbeatMessage& message) override { handleHeartbeat(message, false); }
  void handleHeartbeatAck(const HeartbeatAckMessage& message) override;
  void handleFocusRevoked(const FocusRevokedMessage& message) override;
  void onFocusStateChanged(StateHandler handler) override { onFocusStateChangedCallback_ = std::move(handler); }
  void onFocusError(ErrorHandler handler) override { onFocusErrorCallback_ = std::move(handler); }
  void onSendMessage(SendHandler handler) override { onSendMessageCallback_ = std::move(handler); }
  void onFocusAcquired(AcquiredHandler handler) override { onFocusAcquiredCallback_ = std::move(handler); }
  void onFocusLost(LostHandler handler) override { onFocusLostCallback_ = std::move(handler); }
  void onResolveActiveDevice(ResolveHandler) override {}  // not used by a client
  void onCheckSameMac(SameMacHandler handler) override { onCheckSameMacCallback_ = std::move(handler); }

  // Beyond the interface.
  void onMasterLost(LostHandler handler) { onMasterLostCallback_ = std::move(handler); }
  // viaMasterConnection: the heartbeat came over the master's own control connection.
  void handleHeartbeat(const HeartbeatMessage& message, bool viaMasterConnection);
  void clearLearnedWalls(const std::string& why);  // the reason is for diagnostics only
  std::set<Edge> learnedWalls() const;
  double currentHeartbeatInterval() const;
  void rebindMaster(const UUID& deviceId);
  bool isMasterConnection(const UUID& deviceId) const;
  void enterSafeMode();
  const std::shared_ptr<FocusTokenManager>& tokenManager() const { return tokenManager_; }

  // Called synchronously on the focus queue; must not call back into the manager.
  std::function<void()> onWillReleaseAtEdge;
  std::function<void()> onReleaseDenied;

 private:
  ClientFocusManager(const UUID& deviceId, const UUID& masterDeviceId, std::string localHostname,
                     ScreenLayout screenLayout, Environment environment, double tokenTimeout, bool idleNetPacing);

  // Queues one state-changing block; it does nothing once the manager is going.
  void onQueue(std::function<void()> block);
  template <typename T>
  T readOnQueue(const std::function<T()>& read) const;

  // Focus queue only.
  UUID master() const;
  double wallNow() const { return cycleClock_().wall; }
  std::uint64_t timestampNow() const;
  void notifyState(FocusState state, bool strong = false);
  void notifyError(FocusError error);
  void notifyAcquired(Edge edge, double mouseY, FocusPlacement placement, double overshoot, std::uint32_t display);
  void notifyLost();
  void notifyMasterLost();
  void send(FocusProtocolMessage message);
  void clearPendingRelease();
  bool holdsFocus() const { return state_ == State::clientActive || state_ == State::safeMode; }
  void releaseFocusInternal(Edge edge, float mouseY, FocusPlacement placement, float overshootPx);
  void performHeartbeatCycle();
  void sendOwnHeartbeat();
  void reevaluateHeartbeatPacing(bool sendNowIfFaster);
  void enterSafeModeLocked();
  void postHeartbeatTimerStart(double interval);
  // Main thread only; checked in debug builds.
  void startHeartbeatTimer(double interval);
  void stopHeartbeatTimer();

  const UUID deviceId_;
  mutable std::mutex masterLock_;
  UUID masterDeviceId_;  // guarded by masterLock_
  const std::string localHostname_;
  const ScreenLayout screenLayout_;
  MainQueue& mainQueue_;
  const SelfCheck isSelf_;
  const CycleClock cycleClock_;
  const bool linkHold_;
  DiagLog& log_;
  const bool idleNetPacing_;
  std::shared_ptr<FocusTokenManager> tokenManager_;

  // Focus queue only.
  State state_ = State::clientInactive;
  std::optional<UUID> currentToken_;
  std::optional<Edge> pendingReleaseEdge_;
  std::optional<float> pendingReleaseMouseY_;
  FocusPlacement pendingReleasePlacement_ = FocusPlacement::edge;
  std::set<Edge> deadEndEdges_;
  bool awaitingReleaseOutcome_ = false;
  std::optional<double> lastHeartbeatFromMaster_;  // wall seconds
  double heartbeatInterval_ = 1.0;
  std::optional<double> lastHeartbeatCycleAt_;  // wall seconds
  ClientCycleDeadline heartbeatCycleDeadline_;
  bool hostSupportsPacing_ = false;
  bool lastHostHasFocus_ = false;
  std::optional<double> timeoutGraceUntil_;  // wall seconds
  double timeoutGraceInterval_ = 1.0;

  // Main thread only (the destructor reads it from wherever it runs).
  std::atomic<MainQueue::TimerId> heartbeatTimer_{0};

  // Set before registration; read on the main queue.
  StateHandler onFocusStateChangedCallback_;
  ErrorHandler onFocusErrorCallback_;
  SendHandler onSendMessageCallback_;
  AcquiredHandler onFocusAcquiredCallback_;
  LostHandler onFocusLostCallback_;
  LostHandler onMasterLostCallback_;
  SameMacHandler onCheckSameMacCallback_;

  std::atomic<bool> going_{false};
  // Last, so that it is torn down before the state its blocks touch.
  mutable SerialQueue queue_;
};

}  // namespace Trelvani
