/*
 * Runs the client's side of the focus exchange with the master: who has focus, under which token,
 * and whether the master is still heard. Message handlers and timer ticks hop onto queue_, where
 * the focus state changes; callbacks, outgoing messages and the timer itself live on mainQueue_. A
 * grant makes the client active, a left or right edge releases focus while keeping the token, and
 * then an ack drops the token or a denial brings focus back. The heartbeat cycle measures the
 * master's silence and enters safe mode when it lasts too long, at a pace that follows the focus
 * state.
 */
#include "Trelvani/Focus/ClientFocusManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Trelvani/Focus/HeartbeatPacing.h"
#include "Trelvani/Focus/OwnServiceNames.h"
#include "Trelvani/Focus/PeerIdentity.h"

namespace Trelvani {
namespace {

// A value in whole units, truncated toward zero; "nan", "inf" or "-inf" for a
// value that is not finite.
std::string truncatedText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The largest finite double has 309 digits before the point, so sign, digits and terminator fit.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(value));
  // Truncating -0.4 gives negative zero, which would print as "-0".
  return std::string(buffer) == "-0" ? "0" : buffer;
}

std::string millisecondsText(double seconds) { return truncatedText(seconds * 1000.0); }

const char* edgeName(Edge e) {
  switch (e) {
    case Edge::left: return "left";
    case Edge::right: return "right";
    case Edge::top: return "top";
    case Edge::bottom: return "bottom";
  }
  return "left";
}

bool isVertical(Edge e) { return e == Edge::top || e == Edge::bottom; }

// Safe mode is reported as active to the outside, although it is a state of its own in here.
FocusState reported(ClientFocusManager::State s) {
  switch (s) {
    case ClientFocusManager::State::clientInactive: return FocusState::inactive;
    case ClientFocusManager::State::clientActive: return FocusState::active;
    case ClientFocusManager::State::clientReleasing: return FocusState::releasing;
    case ClientFocusManager::State::safeMode: return FocusState::active;
  }
  return FocusState::inactive;
}

std::chrono::nanoseconds seconds(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

// A grant names this machine by its device id, or by an id derived from its
// host name, one of its advertised service names or one of its addresses.
ClientFocusManager::GrantTargetCheck defaultSelfCheck(const UUID& target, const UUID& deviceId,
                                                      const std::string& localHostname) {
  // One snapshot serves both the comparison and the count, so the number logged on a missed grant
  // is the number of names really tried.
  const auto names = OwnServiceNames::shared().current();
  return {PeerIdentity::isSelf(target, deviceId, localHostname, PeerIdentity::localAddresses(), names), names.size()};
}

}  // namespace

const char* ClientFocusManager::stateName(State s) {
  switch (s) {
    case State::clientInactive: return "clientInactive";
    case State::clientActive: return "clientActive";
    case State::clientReleasing: return "clientReleasing";
    case State::safeMode: return "safeMode";
  }
  return "clientInactive";
}

std::shared_ptr<ClientFocusManager> ClientFocusManager::create(const UUID& deviceId, const UUID& masterDeviceId,
                                                               std::string localHostname, ScreenLayout screenLayout,
                                                               Environment environment, double tokenTimeout,
                                                               bool idleNetPacing) {
  // The manager must be owned by a shared_ptr, because its notifications and timer reach it
  // through weak_from_this.
  return std::shared_ptr<ClientFocusManager>(new ClientFocusManager(deviceId, masterDeviceId, std::move(localHostname),
                                                                    std::move(screenLayout), std::move(environment),
                                                                    tokenTimeout, idleNetPacing));
}

// Hooks left empty in the environment get defaults: the self check over ids, names and addresses,
// the real clock, and the shared log.
ClientFocusManager::ClientFocusManager(const UUID& deviceId, const UUID& masterDeviceId, std::string localHostname,
                                       ScreenLayout screenLayout, Environment environment, double tokenTimeout,
                                       bool idleNetPacing)
    : deviceId_(deviceId),
      masterDeviceId_(masterDeviceId),
      localHostname_(std::move(localHostname)),
      screenLayout_(std::move(screenLayout)),
      mainQueue_(environment.mainQueue),
      isSelf_(environment.isSelf ? std::move(environment.isSelf) : SelfCheck(defaultSelfCheck)),
      cycleClock_(environment.cycleClock ? std::move(environment.cycleClock)
                                         : CycleClock(ClientCycleDeadline::Instant::now)),
      linkHold_(environment.linkHold),
      log_(environment.log ? *environment.log : DiagLog::shared()),
      idleNetPacing_(idleNetPacing),
      queue_("com.trelvani.clientfocusmanager") {
  // The clock is copied so that the token manager's callback does not refer to this object. Tokens
  // are thus dated by the same clock as the heartbeat cycle, also when a caller supplies its own.
  const CycleClock clock = cycleClock_;
  tokenManager_ = FocusTokenManager::create(mainQueue_, tokenTimeout, [clock] {
    return Date(std::chrono::microseconds(std::llround(clock().wall * 1e6)));
  });
}

ClientFocusManager::~ClientFocusManager() {
  // Set before anything else, so that blocks still waiting on queue_ turn into no-ops.
  going_.store(true);
  if (const auto timer = heartbeatTimer_.exchange(0)) mainQueue_.cancel(timer);
}

// ---- queue plumbing ----------------------------------------------------------

void ClientFocusManager::onQueue(std::function<void()> block) {
  // Blocks hold the manager by address: its queue runs what is left before the
  // state goes, and a manager that is going skips them.
  queue_.async([this, block = std::move(block)] {
    if (!going_.load()) block();
  });
}

// Waits for the read to finish on queue_, which is why the result can be captured by reference and
// the caller sees a consistent state.
template <typename T>
T ClientFocusManager::readOnQueue(const std::function<T()>& read) const {
  T result{};
  queue_.sync([&] { result = read(); });
  return result;
}

// The master's id has a lock of its own because it is also read outside queue_, by send's posted
// block and by isMasterConnection on the caller's thread.
UUID ClientFocusManager::master() const {
  std::lock_guard<std::mutex> lock(masterLock_);
  return masterDeviceId_;
}

std::uint64_t ClientFocusManager::timestampNow() const {
  const double ms = std::floor(wallNow() * 1000.0);
  if (!(ms > 0)) return 0;
  // The limit lies just below 2^64, about 1.84e19, which keeps the cast defined. The test above
  // turns NaN and negative times into 0.
  if (ms >= 1.8e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(ms);
}

void ClientFocusManager::notifyState(FocusState state, bool strong) {
  // A strong post keeps the manager alive until the callback has run; a weak one is dropped if the
  // manager goes first.
  if (strong) {
    auto self = weak_from_this().lock();
    if (!self) return;
    mainQueue_.post([self = std::move(self), state] {
      if (self->onFocusStateChangedCallback_) self->onFocusStateChangedCallback_(state);
    });
    return;
  }
  mainQueue_.post([weak = weak_from_this(), state] {
    if (auto self = weak.lock(); self && self->onFocusStateChangedCallback_) self->onFocusStateChangedCallback_(state);
  });
}

void ClientFocusManager::notifyError(FocusError error) {
  mainQueue_.post([weak = weak_from_this(), error = std::move(error)] {
    if (auto self = weak.lock(); self && self->onFocusErrorCallback_) self->onFocusErrorCallback_(error);
  });
}

void ClientFocusManager::notifyAcquired(Edge edge, double mouseY, FocusPlacement placement, double overshoot,
                                        std::uint32_t display) {
  mainQueue_.post([weak = weak_from_this(), edge, mouseY, placement, overshoot, display] {
    if (auto self = weak.lock(); self && self->onFocusAcquiredCallback_)
      self->onFocusAcquiredCallback_(edge, mouseY, placement, overshoot, display);
  });
}

void ClientFocusManager::notifyLost() {
  mainQueue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->onFocusLostCallback_) self->onFocusLostCallback_();
  });
}

void ClientFocusManager::notifyMasterLost() {
  mainQueue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->onMasterLostCallback_) self->onMasterLostCallback_();
  });
}

void ClientFocusManager::send(FocusProtocolMessage message) {
  mainQueue_.post([weak = weak_from_this(), message = std::move(message)] {
    // The recipient is looked up when the post runs, so a message waiting while rebindMaster is
    // called goes to the new master.
    auto self = weak.lock();
    if (!self || !self->onSendMessageCallback_) return;
    self->onSendMessageCallback_(self->master(), message);
  });
}

void ClientFocusManager::clearPendingRelease() {
  pendingReleaseEdge_.reset();
  pendingReleaseMouseY_.reset();
  pendingReleasePlacement_ = FocusPlacement::edge;
}

// ---- lifecycle -----------------------------------------------------------------

void ClientFocusManager::start() {
  onQueue([this] {
    state_ = State::clientInactive;
    currentToken_.reset();
    // Silence is counted from the start, so a master that never answers still leads to safe mode.
    lastHeartbeatFromMaster_ = wallNow();
    heartbeatInterval_ = ClientHeartbeatPacing::activeInterval;
    hostSupportsPacing_ = false;
    lastHostHasFocus_ = false;
    timeoutGraceUntil_.reset();
    lastHeartbeatCycleAt_.reset();
    heartbeatCycleDeadline_.stop();
    postHeartbeatTimerStart(ClientHeartbeatPacing::activeInterval);
    notifyState(FocusState::inactive, /*strong=*/true);
  });
}

void ClientFocusManager::stop() {
  onQueue([this] {
    // The post holds a strong reference, so the timer is stopped even if the caller lets go of the
    // manager right after stop.
    if (auto self = weak_from_this().lock()) {
      mainQueue_.post([self = std::move(self)] { self->stopHeartbeatTimer(); });
    }
    lastHeartbeatCycleAt_.reset();
    heartbeatCycleDeadline_.stop();
    tokenManager_->clearAllTokens();
    // With no last heartbeat the cycle skips its silence check, so a tick already on its way
    // cannot enter safe mode after a stop.
    lastHeartbeatFromMaster_.reset();
    heartbeatInterval_ = ClientHeartbeatPacing::activeInterval;
    hostSupportsPacing_ = false;
    lastHostHasFocus_ = false;
    timeoutGraceUntil_.reset();
    state_ = State::clientInactive;
    currentToken_.reset();
    clearPendingRelease();
    awaitingReleaseOutcome_ = false;
    deadEndEdges_.clear();
  });
}

// ---- queries -------------------------------------------------------------------

FocusState ClientFocusManager::getCurrentFocusState() const {
  return readOnQueue<FocusState>([this] { return reported(state_); });
}

bool ClientFocusManager::hasFocus() const {
  return readOnQueue<bool>([this] { return holdsFocus(); });
}

std::optional<UUID> ClientFocusManager::getCurrentToken() const {
  return readOnQueue<std::optional<UUID>>([this] { return currentToken_; });
}

std::set<Edge> ClientFocusManager::learnedWalls() const {
  return readOnQueue<std::set<Edge>>([this] { return deadEndEdges_; });
}

double ClientFocusManager::currentHeartbeatInterval() const {
  return readOnQueue<double>([this] { return heartbeatInterval_; });
}

bool ClientFocusManager::isMasterConnection(const UUID& deviceId) const {
  const UUID masterId = master();
  if (deviceId == masterId) return true;
  // Differing ids can still mean the same machine; that decision is the callback's, and it runs on
  // the calling thread.
  if (onCheckSameMacCallback_) return onCheckSameMacCallback_(deviceId, masterId);
  return false;
}

// ---- grant and release -----------------------------------------------------------

void ClientFocusManager::handleGrantFocus(const GrantFocusMessage& message) {
  onQueue([this, message] {
    const GrantTargetCheck check = isSelf_ ? isSelf_(message.targetDeviceId, deviceId_, localHostname_)
                                           : GrantTargetCheck{message.targetDeviceId == deviceId_, 0};
    // A grant meant for another machine leaves state and token alone; the log shows which ids
    // failed to match.
    if (!check.isSelf) {
      log_.event("focus.grantmiss", {{"target", message.targetDeviceId.text()},
                                     {"self", deviceId_.text()},
                                     {"names", std::to_string(check.ownNames)}});
      return;
    }
    if (state_ != State::clientInactive && currentToken_) tokenManager_->invalidateToken(*currentToken_);
    // Tracked under this machine's own id, even when the grant named it by a derived one.
    tokenManager_->trackToken(message.tokenId, deviceId_);
    currentToken_ = message.tokenId;
    // A new grant settles a release still waiting for its answer. An ack for the earlier token
    // then fails the token comparison in handleReleaseAck.
    awaitingReleaseOutcome_ = false;
    clearPendingRelease();
    state_ = State::clientActive;
    notifyState(FocusState::active);
    send(FocusAcquiredMessage{deviceId_, message.tokenId, timestampNow()});
    // Comes after state and token are set, because both the interval and a heartbeat sent from
    // here are built from them.
    reevaluateHeartbeatPacing(/*sendNowIfFaster=*/true);
    notifyAcquired(message.edge, message.mouseY, message.placement, message.overshootPx, message.targetDisplayId);
  });
}

void ClientFocusManager::handleEdgeDetection(Edge edge, double mouseY, double overshootPx) {
  onQueue([this, edge, mouseY, overshootPx] {
    if (!holdsFocus()) return;
    // Neighbours are reached only through the left and right edges. releaseFocusInternal refuses
    // vertical edges as well, but without a log entry.
    if (isVertical(edge)) {
      log_.event("focus.edge.ignored",
                 {{"edge", edgeName(edge)}, {"why", "no-vertical-neighbors"}, {"overshoot", truncatedText(overshootPx)}});
      return;
    }
    releaseFocusInternal(edge, static_cast<float>(mouseY), FocusPlacement::edge, static_cast<float>(overshootPx));
  });
}

void ClientFocusManager::releaseFocus(Edge edge, double mouseY, FocusPlacement placement) {
  onQueue([this, edge, mouseY, placement] {
    // An explicit release without focus is reported as an error, while edge detection and the
    // keyboard switch just ignore it.
    if (holdsFocus()) {
      releaseFocusInternal(edge, static_cast<float>(mouseY), placement, 0);
    } else {
      notifyError(FocusError::InvalidState{"Cannot release: Client not active"});
    }
  });
}

void ClientFocusManager::requestKeyboardSwitch(Edge direction) {
  onQueue([this, direction] {
    if (!holdsFocus()) return;
    log_.event("kbd.switch", {{"dir", edgeName(direction)}, {"from", "self"}, {"result", "release"}});
    double position = 0;
    // A keyboard switch has no pointer position, so it uses half the screen's height: 900 gives
    // 450. A screen missing from the layout gives 0.
    if (const auto entry = screenLayout_.screen(deviceId_.text())) position = entry->size.height / 2;
    releaseFocusInternal(direction, static_cast<float>(position), FocusPlacement::center, 0);
  });
}

// Runs on queue_. The early returns change nothing, so a refused release leaves focus where it is.
void ClientFocusManager::releaseFocusInternal(Edge edge, float mouseY, FocusPlacement placement, float overshootPx) {
  if (!currentToken_) return;
  if (isVertical(edge)) return;
  if (deadEndEdges_.count(edge)) return;  // a learned wall is never released into
  // Called directly on queue_ before the state changes, unlike the posted callbacks, and not for
  // keyboard switches, which use center.
  if (placement == FocusPlacement::edge && onWillReleaseAtEdge) onWillReleaseAtEdge();
  state_ = State::clientReleasing;
  // Kept so that a denial can put the pointer back at the same place.
  pendingReleaseEdge_ = edge;
  pendingReleaseMouseY_ = mouseY;
  pendingReleasePlacement_ = placement;
  notifyState(FocusState::releasing);
  // The token stays current after this message, since the ack or denial is matched against it. A
  // center placement sends no overshoot.
  send(ReleaseFocusMessage{deviceId_, *currentToken_, edge, mouseY, placement,
                           placement == FocusPlacement::center ? 0.0f : overshootPx, timestampNow()});
  notifyLost();
  // Focus is given up without waiting for the master. awaitingReleaseOutcome_ marks the time in
  // which a denial may still bring it back, and it also feeds the heartbeat pace.
  state_ = State::clientInactive;
  awaitingReleaseOutcome_ = true;
  notifyState(FocusState::inactive);
}

void ClientFocusManager::handleReleaseAck(const ReleaseAckMessage& message) {
  onQueue([this, message] {
    // Answers for another device or an earlier token are dropped: an ack for token A that arrives
    // after a grant of token B cannot end B.
    if (message.deviceId != deviceId_ || !currentToken_ || message.tokenId != *currentToken_) return;
    // After an ordinary release the state is already inactive and the loss was announced, so this
    // covers acks that arrive in another state.
    if (state_ != State::clientInactive) {
      state_ = State::clientInactive;
      notifyState(FocusState::inactive);
      notifyLost();
    }
    awaitingReleaseOutcome_ = false;
    clearPendingRelease();
    tokenManager_->invalidateToken(*currentToken_);
    currentToken_.reset();
    // Must follow the token reset, because holding a token is one of the inputs to the pace.
    reevaluateHeartbeatPacing(false);
  });
}

void ClientFocusManager::handleDenyRelease(const DenyReleaseMessage& message) {
  onQueue([this, message] {
    // The waiting flag makes a repeated denial harmless: the first one clears it, and the second
    // returns here.
    if (message.deviceId != deviceId_ || !currentToken_ || message.tokenId != *currentToken_ ||
        !awaitingReleaseOutcome_)
      return;
    // Copied first, because clearPendingRelease erases them before they are needed for
    // notifyAcquired.
    const auto edge = pendingReleaseEdge_;
    const auto mouseY = pendingReleaseMouseY_;
    const auto placement = pendingReleasePlacement_;
    const bool wall = message.reason == DenyReason::endOfChain;
    // The master has nothing beyond this edge. Later releases into it are refused locally until a
    // revocation, stop or clearLearnedWalls forgets it.
    if (wall && edge) deadEndEdges_.insert(*edge);
    state_ = State::clientActive;
    awaitingReleaseOutcome_ = false;
    clearPendingRelease();
    reevaluateHeartbeatPacing(/*sendNowIfFaster=*/true);
    notifyState(FocusState::active);
    if (onReleaseDenied) onReleaseDenied();
    if (edge && mouseY) {
      // A denied edge release at the end of the chain comes back as wall. A keyboard release with
      // center keeps center, and denials for other reasons keep the original placement.
      const FocusPlacement back = wall && placement == FocusPlacement::edge ? FocusPlacement::wall : placement;
      notifyAcquired(*edge, *mouseY, back, 0, 0);
    }
  });
}

void ClientFocusManager::handleDenyFocus(const DenyFocusMessage& message) {
  onQueue([this, message] {
    if (message.deviceId != deviceId_) return;
    if (currentToken_) {
      tokenManager_->invalidateToken(*currentToken_);
      currentToken_.reset();
    }
    // The inactive state is announced only if it is a change; the error below goes out in either
    // case.
    if (state_ != State::clientInactive) {
      state_ = State::clientInactive;
      notifyState(FocusState::inactive);
    }
    reevaluateHeartbeatPacing(false);
    notifyError(FocusError::InvalidState{"Focus grant denied: " + std::string(description(message.reason))});
  });
}

void ClientFocusManager::handleFocusRevoked(const FocusRevokedMessage& message) {
  onQueue([this, message] {
    if (message.deviceId != deviceId_) return;
    if (currentToken_) tokenManager_->invalidateToken(*currentToken_);
    state_ = State::clientInactive;
    currentToken_.reset();
    awaitingReleaseOutcome_ = false;
    clearPendingRelease();
    // Learned walls go too, unlike after an ack or denial, so each edge is tried afresh under the
    // next grant.
    deadEndEdges_.clear();
    notifyState(FocusState::inactive);
    notifyLost();
    reevaluateHeartbeatPacing(false);
    notifyError(FocusError::InvalidState{"Focus revoked by Master: " + message.reason});
  });
}

void ClientFocusManager::clearLearnedWalls(const std::string& /*why*/) {
  onQueue([this] { deadEndEdges_.clear(); });
}

void ClientFocusManager::rebindMaster(const UUID& deviceId) {
  {
    // The new id takes effect at once for other threads; the pacing reset follows later on queue_.
    std::lock_guard<std::mutex> lock(masterLock_);
    masterDeviceId_ = deviceId;
  }
  onQueue([this] {
    // Support for pacing was learned from the previous master, and a heartbeat from the new one
    // has to show it again.
    hostSupportsPacing_ = false;
    reevaluateHeartbeatPacing(false);
  });
}

// ---- heartbeats, liveness and safe mode --------------------------------------------

void ClientFocusManager::postHeartbeatTimerStart(double interval) {
  // Timers may be started only on the main thread, so code on queue_ goes through this post.
  mainQueue_.post([weak = weak_from_this(), interval] {
    if (auto self = weak.lock()) self->startHeartbeatTimer(interval);
  });
}

void ClientFocusManager::startHeartbeatTimer(double interval) {
  mainQueue_.expectMainThread("ClientFocusManager::startHeartbeatTimer");
  // Cancelling the old timer first keeps a single one running however often the pace changes.
  if (const auto old = heartbeatTimer_.exchange(0)) mainQueue_.cancel(old);
  // The timer holds only a weak reference, so it does not keep the manager alive. Each tick
  // arrives on the main queue and passes the work to queue_.
  heartbeatTimer_.store(mainQueue_.repeat(seconds(interval), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->onQueue([raw = self.get()] { raw->performHeartbeatCycle(); });
  }));
}

void ClientFocusManager::stopHeartbeatTimer() {
  mainQueue_.expectMainThread("ClientFocusManager::stopHeartbeatTimer");
  if (const auto timer = heartbeatTimer_.exchange(0)) mainQueue_.cancel(timer);
}

void ClientFocusManager::sendOwnHeartbeat() {
  HeartbeatMessage heartbeat;
  heartbeat.deviceId = deviceId_;
  heartbeat.hasFocus = state_ == State::clientActive;
  heartbeat.tokenId = currentToken_;
  heartbeat.timestamp = timestampNow();
  // Announces the current interval to the master, so heartbeatInterval_ must be updated before a
  // heartbeat that reports a change.
  heartbeat.intervalMs = HeartbeatLiveness::wire(heartbeatInterval_);
  send(heartbeat);
}

void ClientFocusManager::performHeartbeatCycle() {
  // Safe mode sends no heartbeats, but the cycle goes on with its own timekeeping.
  if (state_ != State::safeMode) sendOwnHeartbeat();
  const ClientCycleDeadline::Instant now = cycleClock_();
  std::optional<double> gap;
  // The first cycle after a start has no predecessor, and a stall found there is logged with "-"
  // as its gap.
  if (lastHeartbeatCycleAt_) gap = now.wall - *lastHeartbeatCycleAt_;
  lastHeartbeatCycleAt_ = now.wall;
  // A late cycle skips the silence check below only when linkHold_ is set; otherwise the master is
  // judged even after a stall.
  const auto late = heartbeatCycleDeadline_.cycleRan(now, heartbeatInterval_);
  if (linkHold_ && late) {
    // This machine fell behind itself; do not take that for a silent master.
    log_.event("client.selfstall", {{"gapMs", gap ? millisecondsText(*gap) : "-"},
                                    {"ivMs", millisecondsText(late->interval)},
                                    {"lateMs", millisecondsText(late->seconds)},
                                    {"clock", std::string(ClientCycleDeadline::rawValue(late->clock))}});
  } else if (state_ != State::safeMode && lastHeartbeatFromMaster_) {
    const double silence = now.wall - *lastHeartbeatFromMaster_;
    double interval = heartbeatInterval_;
    if (timeoutGraceUntil_) {
      // After a change to a faster pace the master may still be sending at the old one. Going from
      // 10 s to 1 s, silence is judged by the 10 s deadline until the grace time ends, and by the
      // 1 s deadline afterwards.
      if (now.wall < *timeoutGraceUntil_) {
        interval = std::max(heartbeatInterval_, timeoutGraceInterval_);
      } else {
        timeoutGraceUntil_.reset();
      }
    }
    // Already on queue_, so it enters directly instead of queueing through enterSafeMode.
    if (silence > HeartbeatLiveness::deadline(interval)) enterSafeModeLocked();
  }
  reevaluateHeartbeatPacing(false);
}

void ClientFocusManager::reevaluateHeartbeatPacing(bool sendNowIfFaster) {
  // The pace is frozen in safe mode. Handlers that leave it set the new state before they call
  // this.
  if (state_ == State::safeMode) return;
  const double next =
      ClientHeartbeatPacing::interval(idleNetPacing_, state_ == State::clientInactive, awaitingReleaseOutcome_,
                                      currentToken_.has_value(), hostSupportsPacing_, lastHostHasFocus_);
  const double previous = heartbeatInterval_;
  // Returning here also leaves the running timer alone; restarting it on every call would keep
  // pushing the next heartbeat back.
  if (next == previous) return;
  heartbeatInterval_ = next;
  const ClientCycleDeadline::Instant now = cycleClock_();
  // Keeps an overdue deadline, so that the next cycle still reports the stall.
  heartbeatCycleDeadline_.timerRestarted(now, next);
  // When slowing down, a heartbeat goes out at once, so the master learns the longer interval
  // before the longer silence begins.
  if (next > previous) {
    sendOwnHeartbeat();
    postHeartbeatTimerStart(next);
  } else {
    // When speeding up, the old interval stays the measure of silence for one old deadline;
    // performHeartbeatCycle applies it.
    timeoutGraceUntil_ = now.wall + HeartbeatLiveness::deadline(previous);
    timeoutGraceInterval_ = previous;
    // Grants and denied releases ask for this, so the master hears of the regained focus without
    // waiting for the first tick.
    if (sendNowIfFaster) sendOwnHeartbeat();
    postHeartbeatTimerStart(next);
  }
  log_.event("hb.pace",
             {{"ivMs", millisecondsText(next)}, {"was", millisecondsText(previous)}, {"state", stateName(state_)}});
}

void ClientFocusManager::handleHeartbeat(const HeartbeatMessage& message, bool viaMasterConnection) {
  onQueue([this, message, viaMasterConnection] {
    lastHeartbeatFromMaster_ = wallNow();  // any heartbeat is a sign of life
    // Any peer's heartbeat counts as a sign of life, but only the master's may change the pace or
    // take focus away.
    const bool fromMaster = viaMasterConnection || message.deviceId == master();
    if (fromMaster) {
      // A master shows that it supports pacing by sending its interval; a heartbeat without one
      // withdraws that again.
      hostSupportsPacing_ = message.intervalMs.has_value();
      lastHostHasFocus_ = message.hasFocus;
      if (message.hasFocus && state_ == State::clientActive) {
        // The master has taken focus back.
        if (currentToken_) tokenManager_->invalidateToken(*currentToken_);
        state_ = State::clientInactive;
        currentToken_.reset();
        awaitingReleaseOutcome_ = false;
        clearPendingRelease();
        notifyState(FocusState::inactive);
        notifyLost();
      }
    }
    // Placed after the takeover check, so a token that was just given up is not refreshed.
    if (currentToken_ && state_ == State::clientActive) (void)tokenManager_->refreshToken(*currentToken_);
    send(HeartbeatAckMessage{deviceId_, master(), timestampNow()});
    reevaluateHeartbeatPacing(false);
  });
}

void ClientFocusManager::handleHeartbeatAck(const HeartbeatAckMessage& message) {
  onQueue([this, message] {
    // An ack for another device's heartbeat says nothing about this link, so it does not count as
    // a sign of life.
    if (message.ackFor != deviceId_) return;
    lastHeartbeatFromMaster_ = wallNow();
    if (currentToken_ && state_ == State::clientActive) (void)tokenManager_->refreshToken(*currentToken_);
  });
}

void ClientFocusManager::enterSafeMode() {
  onQueue([this] { enterSafeModeLocked(); });
}

// Runs on queue_. The token is kept, and safe mode lasts until something sets state_ again, such
// as a grant, a revocation or stop; heartbeats alone do not end it.
void ClientFocusManager::enterSafeModeLocked() {
  // Only the change is logged, while the notifications below are posted on every call.
  if (state_ != State::safeMode) log_.event("safemode.enter");
  state_ = State::safeMode;
  clearPendingRelease();
  notifyState(FocusState::active);
  notifyError(FocusError::MasterFailure{});
  notifyMasterLost();
}

}  // namespace Trelvani
