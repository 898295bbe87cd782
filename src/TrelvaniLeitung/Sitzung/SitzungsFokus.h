/*
 * Puts a fixed virtual interface between the session and whatever type does the focus work. A
 * FokusFabrik turns a FokusAuftrag into a shared SitzungsFokus, and FokusHuelle can be that object
 * by passing each interface call on to the Kern it holds. Handlers go the same way inward, so the
 * Kern reports to them directly and the wrapper takes no part. The wrapper adds no state, lock or
 * check, so call order and threading are those of the Kern.
 */
#pragma once
// What a client session needs of its focus client: the focus-manager
// interface plus the client's own members (master loss, heartbeats with their
// path, learned walls). FokusHuelle adapts any focus manager type that has
// those members under their usual names.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Trelvani/Focus/FocusManager.h"

namespace TrelvaniLeitung {

class SitzungsFokus : public Trelvani::FocusManager {
 public:
  using FocusManager::handleHeartbeat;
  virtual void onMasterLost(std::function<void()> handler) = 0;
  // Declaring this overload would hide the one-argument form of the base class for callers that
  // hold a SitzungsFokus; the using-declaration above keeps both callable.
  virtual void handleHeartbeat(const Trelvani::HeartbeatMessage& message, bool viaMasterConnection) = 0;
  virtual void clearLearnedWalls(const std::string& why) = 0;
  // Returned by value: the caller's set does not follow walls learned or cleared later.
  virtual std::set<Trelvani::Edge> learnedWalls() const = 0;
};

// What the session hands the factory of its focus client.
struct FokusAuftrag {
  Trelvani::UUID deviceId;        // own id
  Trelvani::UUID masterDeviceId;  // id of the host's name + "-lan"
  std::string localHostname;
  double tokenTimeout = 5.0;
  bool idleNetPacing = true;
  bool linkHold = true;  // a late heartbeat cycle of this machine is not blamed on the host
};

using FokusFabrik = std::function<std::shared_ptr<SitzungsFokus>(const FokusAuftrag&)>;

// Kern need not derive from FocusManager. Its members are bound by name, so a missing or
// incompatible one shows up as a compile error when the wrapper is instantiated.
template <typename Kern>
class FokusHuelle final : public SitzungsFokus {
 public:
  // The pointer must not be null, as the calls below dereference it without a check.
  explicit FokusHuelle(std::shared_ptr<Kern> kern) : kern_(std::move(kern)) {}
  Kern& kern() { return *kern_; }

  void start() override { kern_->start(); }
  void stop() override { kern_->stop(); }
  Trelvani::FocusState getCurrentFocusState() const override { return kern_->getCurrentFocusState(); }
  bool hasFocus() const override { return kern_->hasFocus(); }
  std::optional<Trelvani::UUID> getCurrentToken() const override { return kern_->getCurrentToken(); }
  void handleEdgeDetection(Trelvani::Edge e, double y, double o) override { kern_->handleEdgeDetection(e, y, o); }
  void transferFocusToDevice(const Trelvani::UUID& d, Trelvani::Edge e, double y, Trelvani::FocusPlacement p) override {
    kern_->transferFocusToDevice(d, e, y, p);
  }
  void requestKeyboardSwitch(Trelvani::Edge d) override { kern_->requestKeyboardSwitch(d); }
  void releaseFocus(Trelvani::Edge e, double y, Trelvani::FocusPlacement p) override { kern_->releaseFocus(e, y, p); }
  void handleGrantFocus(const Trelvani::GrantFocusMessage& m) override { kern_->handleGrantFocus(m); }
  void handleFocusAcquired(const Trelvani::FocusAcquiredMessage& m) override { kern_->handleFocusAcquired(m); }
  void handleReleaseFocus(const Trelvani::ReleaseFocusMessage& m) override { kern_->handleReleaseFocus(m); }
  void handleReleaseAck(const Trelvani::ReleaseAckMessage& m) override { kern_->handleReleaseAck(m); }
  void handleDenyRelease(const Trelvani::DenyReleaseMessage& m) override { kern_->handleDenyRelease(m); }
  void handleDenyFocus(const Trelvani::DenyFocusMessage& m) override { kern_->handleDenyFocus(m); }
  // Each overload goes to its counterpart, so the wrapper never invents a path for a heartbeat
  // that came without one.
  void handleHeartbeat(const Trelvani::HeartbeatMessage& m) override { kern_->handleHeartbeat(m); }
  void handleHeartbeat(const Trelvani::HeartbeatMessage& m, bool via) override { kern_->handleHeartbeat(m, via); }
  void handleHeartbeatAck(const Trelvani::HeartbeatAckMessage& m) override { kern_->handleHeartbeatAck(m); }
  void handleFocusRevoked(const Trelvani::FocusRevokedMessage& m) override { kern_->handleFocusRevoked(m); }
  void onFocusStateChanged(StateHandler h) override { kern_->onFocusStateChanged(std::move(h)); }
  void onFocusError(ErrorHandler h) override { kern_->onFocusError(std::move(h)); }
  void onSendMessage(SendHandler h) override { kern_->onSendMessage(std::move(h)); }
  void onFocusAcquired(AcquiredHandler h) override { kern_->onFocusAcquired(std::move(h)); }
  void onFocusLost(LostHandler h) override { kern_->onFocusLost(std::move(h)); }
  void onResolveActiveDevice(ResolveHandler h) override { kern_->onResolveActiveDevice(std::move(h)); }
  void onCheckSameMac(SameMacHandler h) override { kern_->onCheckSameMac(std::move(h)); }
  void onMasterLost(std::function<void()> h) override { kern_->onMasterLost(std::move(h)); }
  void clearLearnedWalls(const std::string& why) override { kern_->clearLearnedWalls(why); }
  std::set<Trelvani::Edge> learnedWalls() const override {
    // The result is held in a local so that begin and end belong to the same container even when
    // the Kern returns a temporary. Copying by iterators lets the Kern use another container type
    // than std::set; duplicates collapse here.
    const auto w = kern_->learnedWalls();
    return {w.begin(), w.end()};
  }

 private:
  // Shared, so the Kern lives at least as long as the wrapper.
  std::shared_ptr<Kern> kern_;
};

}  // namespace TrelvaniLeitung
