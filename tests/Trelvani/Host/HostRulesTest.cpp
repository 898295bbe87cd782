// Small decision rules of the host role: admission without a slot, binding,
// dialling, teardown, discovery loss, fleet wake, local mouse hold, LAN
// announcement, capabilities and the UDP sealing mismatch.
#include <gtest/gtest.h>

#include "Trelvani/Host/Domain/FleetWakeRule.h"
#include "Trelvani/Host/Network/IncomingAdmissionRule.h"
#include "Trelvani/Host/Network/LocalCapabilities.h"

using namespace Trelvani;

namespace {

// A fixed origin keeps the rules independent of the real clock; at() counts seconds from it,
// fractions included.
Date t0() { return Date{} + std::chrono::seconds(1'000'000); }
Date at(double s) { return addingSeconds(t0(), s); }

TEST(IncomingRules, AdmissionBindAndDial) {
  EXPECT_EQ(IncomingAdmissionRule::withoutSlot(false), IncomingAdmissionRule::WithoutSlot::observe);
  EXPECT_EQ(IncomingAdmissionRule::withoutSlot(true), IncomingAdmissionRule::WithoutSlot::reject);

  EXPECT_FALSE(IncomingBindRule::bindsAtAccept(false));  // no TLS: never binds before its peer is known
  // Accepting a connection does not bind it with either argument; the decision is left to
  // bindsNow.
  EXPECT_FALSE(IncomingBindRule::bindsAtAccept(true));
  EXPECT_TRUE(IncomingBindRule::bindsNow(true));
  EXPECT_FALSE(IncomingBindRule::bindsNow(false));
  EXPECT_EQ(IncomingBindRule::refusal(ConnectionRole::host), IncomingBindRule::Refusal::roleHost);
  EXPECT_EQ(IncomingBindRule::refusal(ConnectionRole::off), IncomingBindRule::Refusal::roleOff);
  // An empty result means no refusal, so of the three roles just the client lets an incoming
  // connection bind.
  EXPECT_FALSE(IncomingBindRule::refusal(ConnectionRole::client));
  EXPECT_EQ(IncomingBindRule::refusalFromRaw("role-host"), IncomingBindRule::Refusal::roleHost);
  EXPECT_EQ(IncomingBindRule::refusalFromRaw("role-off"), IncomingBindRule::Refusal::roleOff);
  // Unknown text gives an empty result, which must not be read as permission: here it means that
  // the reason was not recognised.
  EXPECT_FALSE(IncomingBindRule::refusalFromRaw("role-client"));

  EXPECT_FALSE(HostDialRule::dialsAutomatically(true, true, false));
  EXPECT_TRUE(HostDialRule::dialsAutomatically(false, false, false));
  // The third flag stops dialling while the first is false, but the next case shows that a true
  // first flag overrides it.
  EXPECT_FALSE(HostDialRule::dialsAutomatically(false, false, true));
  EXPECT_TRUE(HostDialRule::dialsAutomatically(true, false, true));
  EXPECT_TRUE(HostDialRule::isComplete(3, 3));
  // Nothing to dial counts as complete, so an empty list does not leave the caller waiting.
  EXPECT_TRUE(HostDialRule::isComplete(0, 0));
  EXPECT_FALSE(HostDialRule::isComplete(2, 3));
  EXPECT_TRUE(HostDialRule::dialsOnDiscovery(false, true));
  EXPECT_FALSE(HostDialRule::dialsOnDiscovery(false, false));
}

TEST(IncomingRules, TeardownAndStall) {
  EXPECT_FALSE(HostTeardownRule::allowsFullTeardown(DeviceRole::host));
  EXPECT_TRUE(HostTeardownRule::allowsFullTeardown(DeviceRole::peerToPeer));
  EXPECT_TRUE(HostTeardownRule::needsFocusManagerRearm(DeviceRole::host, false));
  EXPECT_FALSE(HostTeardownRule::needsFocusManagerRearm(DeviceRole::client, false));
  EXPECT_TRUE(HostTeardownRule::purgesManagerOnTerminalDrop(true, true));
  EXPECT_FALSE(HostTeardownRule::purgesManagerOnTerminalDrop(true, false));
  EXPECT_TRUE(HostTeardownRule::redialsAfterTerminalDrop(DeviceRole::host));
  EXPECT_FALSE(HostTeardownRule::redialsAfterTerminalDrop(DeviceRole::idle));

  // An empty since means that no heartbeat was recorded. For a host with a client that already
  // counts as stalled. The limit of 15 s is exclusive: 15.0 still passes and 15.1 does not.
  // Without clients, or in the client role, silence is no stall.
  struct Row { DeviceRole role; int clients; std::optional<double> since; bool stalled; };
  const Row rows[] = {{DeviceRole::host, 1, std::nullopt, true}, {DeviceRole::host, 1, 15.0, false},
                      {DeviceRole::host, 1, 15.1, true},         {DeviceRole::client, 1, 99.0, false},
                      {DeviceRole::host, 0, std::nullopt, false}};
  for (const auto& r : rows) EXPECT_EQ(HostTeardownRule::heartbeatHasStalled(r.role, r.clients, r.since), r.stalled);

  EXPECT_TRUE(DiscoveryLossRule::keepsConnection(true, at(0), at(4.9)));
  // The grace period ends at exactly 5 s, so 4.9 keeps the connection and 5.0 does not.
  EXPECT_FALSE(DiscoveryLossRule::keepsConnection(true, at(0), at(5.0)));
  EXPECT_FALSE(DiscoveryLossRule::keepsConnection(true, std::nullopt, at(1)));
  EXPECT_FALSE(DiscoveryLossRule::keepsConnection(false, at(0), at(1)));
  // A last sighting that lies after the present moment is not taken as recent, so a clock that
  // went back cannot hold a connection open.
  EXPECT_FALSE(DiscoveryLossRule::keepsConnection(true, at(2), at(1)));
}

TEST(FleetWake, IdleWakeAndJoinWindow) {
  FleetWakeRule rule;
  EXPECT_EQ(rule, FleetWakeRule{});
  EXPECT_EQ(rule.windowIdleS, -1);
  // With no earlier input there is no idle time to measure, so the first input wakes the fleet and
  // reports -1 instead.
  EXPECT_EQ(rule.noteInput(at(0)), FleetWakeRule::Decision::wake(-1));
  EXPECT_EQ(rule.joinWake(at(100)), -1);
  // The wake at 0 s can still be joined at 100 s but not at 121 s. An empty result means that
  // there is no wake to join, which differs from a joined wake whose idle time is -1.
  EXPECT_FALSE(rule.joinWake(at(121)));

  // Ten inputs 10 s apart restart the idle count without waking anything; the last one is at 100
  // s.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(rule.noteInput(at(i * 10)), FleetWakeRule::Decision::none());
  // This input is 299.9 s after the last, just short of the threshold, and still moves the idle
  // count on to 399.9.
  EXPECT_EQ(rule.noteInput(at(100 + 299.9)), FleetWakeRule::Decision::none());
  EXPECT_EQ(rule.noteInput(at(399.9 + 300)), FleetWakeRule::Decision::wake(300));
  // Idle time is cut to whole seconds: 450.7 gives 450, where rounding would give 451.
  EXPECT_EQ(rule.noteInput(at(699.9 + 450.7)), FleetWakeRule::Decision::wake(450));
  // The end of the window still belongs to it, and a join reports the idle time of the latest
  // wake.
  EXPECT_EQ(rule.joinWake(*rule.windowEnd), 450);

  // The state object starts afresh, so its first input wakes again whatever the rule above has
  // seen.
  FleetWakeState state;
  EXPECT_EQ(state.noteInput(at(0)), FleetWakeRule::Decision::wake(-1));
  EXPECT_EQ(state.joinWake(at(1)), -1);
}

TEST(FleetWake, LocalMouseAndSmallRules) {
  for (auto t : {CGEventType::leftMouseDown, CGEventType::rightMouseDown, CGEventType::otherMouseDown,
                 CGEventType::mouseMoved, CGEventType::scrollWheel})
    EXPECT_TRUE(LocalMouseBlockRule::armsBlock(t));
  // Releases and drags only continue an earlier press, so they do not start a new hold.
  for (auto t : {CGEventType::leftMouseUp, CGEventType::leftMouseDragged, CGEventType::keyDown,
                 CGEventType::flagsChanged, CGEventType::tabletPointer, CGEventType::tapDisabledByTimeout,
                 CGEventType::null}) {
    EXPECT_FALSE(LocalMouseBlockRule::armsBlock(t));
    EXPECT_FALSE(LocalMouseBlockRule::returnsFocusToHost(t));
  }
  EXPECT_EQ(LocalMouseBlockRule::newDeadline(10), 13);
  for (auto k : {RemoteInputKind::mouseMove, RemoteInputKind::mouseDown, RemoteInputKind::mouseDrag, RemoteInputKind::scroll})
    EXPECT_TRUE(LocalMouseBlockRule::isBlockedDuringHold(k));
  // A release passes during the hold, so a button pressed remotely beforehand does not stay down.
  // Keys are not held back either.
  for (auto k : {RemoteInputKind::mouseUp, RemoteInputKind::keyDown, RemoteInputKind::keyUp, RemoteInputKind::other})
    EXPECT_FALSE(LocalMouseBlockRule::isBlockedDuringHold(k));

  EXPECT_FALSE(PairingPendingRule::isPending(false, false, false, false));
  EXPECT_TRUE(PairingPendingRule::isPending(false, false, false, true));
  EXPECT_TRUE(PassiveCursorRule::hidesWhenGoingPassive(false));
  EXPECT_FALSE(PassiveCursorRule::hidesWhenGoingPassive(true));
  EXPECT_FALSE(PassiveCursorRule::hidesAfterLocalInput(1000));
}

TEST(FleetWake, LanAdvertise) {
  using D = LANAdvertiseRule::Decision;
  EXPECT_EQ(LANAdvertiseRule::decide(true, true, "10.0.0.1", "10.0.0.1"), D::keep());
  EXPECT_EQ(LANAdvertiseRule::decide(true, true, "10.0.0.1", "10.0.0.2"), D::publish("10.0.0.2"));
  EXPECT_EQ(LANAdvertiseRule::decide(true, true, std::nullopt, "10.0.0.2"), D::publish("10.0.0.2"));
  // Losing the current address keeps the published one; a missing address is no reason to withdraw
  // or republish.
  EXPECT_EQ(LANAdvertiseRule::decide(true, true, "10.0.0.1", std::nullopt), D::keep());
  EXPECT_EQ(LANAdvertiseRule::decide(false, true, "10.0.0.1", "10.0.0.2"), D::skip("role-off"));
  // Both conditions fail here and the role is named, so it is checked before the listener.
  EXPECT_EQ(LANAdvertiseRule::decide(false, false, std::nullopt, std::nullopt), D::skip("role-off"));
  EXPECT_EQ(LANAdvertiseRule::decide(true, false, std::nullopt, "10.0.0.2"), D::skip("no-listener"));
  // Attempts count from 0. The waits grow from 2 s to 30 s at attempt 9; attempt 10 and negative
  // numbers get no delay, which ends the retries.
  const std::pair<int, std::optional<double>> rows[] = {{0, 2}, {4, 15}, {9, 30}, {10, std::nullopt}, {-1, std::nullopt}};
  for (auto [n, want] : rows) EXPECT_EQ(LANAdvertiseRule::retryDelay(n), want) << n;
}

TEST(Capabilities, LocalBits) {
  // 0x09 is set in all these cases. The first argument adds 0x10 and the second 0x20, so both
  // together give 0x39.
  EXPECT_EQ(LocalCapabilities::current(true, true).rawValue, 0x39);
  EXPECT_EQ(LocalCapabilities::current(false, false).rawValue, 0x09);
  EXPECT_EQ(LocalCapabilities::current(false, true).rawValue, 0x29);
  // Giving one argument leaves 0x20 clear, yet the call with none sets it, so the two short forms
  // are not interchangeable.
  EXPECT_EQ(LocalCapabilities::current(true).rawValue, 0x19);
  EXPECT_EQ(LocalCapabilities::current().rawValue, 0x39);  // the launch options' defaults
}

TEST(Capabilities, UdpSealingMismatch) {
  using Side = UDPAEADCapability::Side;
  // Builds an aborted handshake. The reason matters for rejectedByPeer; the missingCapability rows
  // leave it at its default.
  auto abort = [](HelloV2Abort::Kind kind, HelloFrameV2::AuthFailReason reason = HelloFrameV2::AuthFailReason::badTag) {
    HelloV2Abort a;
    a.kind = kind;
    a.reason = reason;
    return HelloV2Disposition{a};
  };
  const HelloSecurityRequirements aead = HelloSecurityRequirements::current(), none{0};
  struct Row {
    HelloV2Disposition d;
    HelloSecurityRequirements req;
    bool required;
    std::optional<Side> side;
  };
  // A missing capability is judged by the requirements, not by the flag: the first row reports a
  // side with the flag false, the second reports none with it true. A rejection counts when its
  // reason is the capability. A legacy peer counts when the flag is set. Timeouts and
  // authenticated peers report no side.
  const Row rows[] = {
      {abort(HelloV2Abort::missingCapability), aead, false, Side::peerLacks},
      {abort(HelloV2Abort::missingCapability), none, true, std::nullopt},
      {abort(HelloV2Abort::rejectedByPeer, HelloFrameV2::AuthFailReason::capability), none, false, Side::weLack},
      {abort(HelloV2Abort::rejectedByPeer, HelloFrameV2::AuthFailReason::version), aead, true, std::nullopt},
      {HelloV2Disposition{HelloV2Downgrade::legacyPeerV1}, aead, true, Side::legacyPeer},
      {HelloV2Disposition{HelloV2Downgrade::legacyPeerV1}, aead, false, std::nullopt},
      {HelloV2Disposition{HelloV2Downgrade::handshakeTimeout}, aead, true, std::nullopt},
      {HelloV2Disposition{HelloV2Disposition::Authenticated{}}, aead, true, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(UDPAEADCapability::side(r.d, r.req, r.required), r.side);
    const auto event = UDPAEADCapability::degradedEvent(r.d, r.req, r.required, "Studio");
    const auto obs = UDPAEADCapability::observation(r.d, r.req, r.required);
    // Event and observation must appear exactly when a side is found, so the log and the peer
    // state cannot disagree.
    EXPECT_EQ(event.has_value(), r.side.has_value());
    EXPECT_EQ(obs.has_value(), r.side.has_value());
    if (r.side) {
      EXPECT_EQ(*event, (DiagEvent{"fleet.degraded", {{"reason", "udp-version-mismatch"}, {"dev", "Studio"},
                                                      {"side", std::string(UDPAEADCapability::rawValue(*r.side))}}}));
      // The observation carries true for peerLacks and legacyPeer, and false when this side is the
      // one lacking.
      EXPECT_EQ(*obs, PeerObservation::versionMismatch(*r.side != Side::weLack));
    }
  }
  EXPECT_EQ(UDPAEADCapability::sideFromRaw("we-lack"), Side::weLack);
  EXPECT_FALSE(UDPAEADCapability::sideFromRaw("we_lack"));
}

}  // namespace
