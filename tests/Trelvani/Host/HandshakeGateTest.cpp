// Admission of incoming handshakes: caps, strikes, back-off, blocklist,
// screening, registration of authenticated peers and expiry, on a manual clock.
#include <gtest/gtest.h>

#include <chrono>

#include "Trelvani/Host/Network/HandshakeGate.h"
#include "Trelvani/Runtime/Clock.h"

using namespace Trelvani;
using Gate = HandshakeGate;
using Reason = HandshakeGate::RejectionReason;
using Role = HelloBodyV2::ChannelRole;
using namespace std::chrono_literals;

namespace {

// Gives each test a clock that moves only by at(), so limits can be hit exactly and without
// sleeping.
struct GateFixture : ::testing::Test {
  ManualClock clock{0ns};
  Gate::Configuration config(bool enforcing) {
    Gate::Configuration c;
    c.requireTrust = enforcing;
    return c;
  }
  Gate make(bool enforcing) {
    // The lambda captures the fixture and reads its clock at each call. A gate made here follows
    // later at() calls and must not outlive the fixture.
    return Gate(config(enforcing), [this] { return std::chrono::duration<double>(clock.now()).count(); });
  }
  // Sets an absolute time, not a step forward; a smaller value turns the clock back.
  void at(double seconds) { clock.set(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds))); }
  static IncomingConnectionInfo conn(std::uint64_t id, std::string ip = "10.0.0.1",
                                     Gate::Interface i = Gate::Interface::infrastructure) {
    return IncomingConnectionInfo(id, std::move(ip), i);
  }
  const Crypto::Bytes keyA = Crypto::Bytes(32, 0xAA);
};

TEST_F(GateFixture, DefaultsEnforceAndMatchTheTable) {
  // Left untouched on purpose: the times and counts in the tests below are worked out from these
  // defaults.
  const Gate::Configuration c;
  EXPECT_TRUE(c.requireTrust);
  EXPECT_EQ(c.maxPending, 8);
  EXPECT_EQ(c.maxPendingPerSource, 2);
  EXPECT_EQ(c.handshakeTimeout, 10);
  EXPECT_EQ(c.backoffLadder, (std::vector<double>{1, 2, 4, 8, 16, 32, 60}));
  EXPECT_EQ(c.blocklistStrikes, 3);
  EXPECT_EQ(c.allowedInterfaces, (std::set<Gate::Interface>{Gate::Interface::awdl, Gate::Interface::infrastructure}));
  EXPECT_EQ(c.duplicateGrace, 2);
  EXPECT_TRUE(make(true).isEnforcing());
}

TEST_F(GateFixture, ReasonsHaveCodesTextsAndStrikeFlags) {
  struct Row { Reason r; const char* code; bool strike; };
  // The strike column separates faults charged to the source from conditions such as a full table
  // or unavailable trust data, which must not push a source towards the blocklist.
  const Row rows[] = {{Reason::pendingCap, "pending_cap", false},   {Reason::perSourceCap, "per_ip_cap", true},
                      {Reason::backoff, "backoff", false},           {Reason::blocklisted, "blocklisted", false},
                      {Reason::wrongInterface, "wrong_iface", true}, {Reason::authRejected, "auth_rejected", true},
                      {Reason::fingerprintChanged, "fingerprint_changed", true},
                      {Reason::trustUnavailable, "trust_unavailable", false}, {Reason::duplicateRole, "dup_role", false},
                      {Reason::handshakeTimeout, "handshake_timeout", true},
                      {Reason::protocolVersion, "proto_version", true},
                      {Reason::unknownHandshake, "unknown_handshake", false},
                      {Reason::notScreened, "not_screened", false}};
  for (const auto& row : rows) {
    EXPECT_EQ(rawValue(row.r), row.code);
    EXPECT_EQ(rejectionReasonFromRaw(row.code), row.r);
    EXPECT_EQ(countsAsStrike(row.r), row.strike) << row.code;
  }
  // Codes are matched with their exact case.
  EXPECT_FALSE(rejectionReasonFromRaw("PENDING_CAP"));
  EXPECT_EQ(displayText(Reason::authRejected), "Gerät ist nicht gekoppelt");
  EXPECT_EQ(displayText(Reason::notScreened), "Interner Ablauffehler beim Verbindungsaufbau");
  EXPECT_EQ(handshakeInterfaceFromRaw("infrastructure"), Gate::Interface::infrastructure);
  EXPECT_FALSE(handshakeInterfaceFromRaw("wifi"));
}

TEST_F(GateFixture, ObservingAdmitsWithTheShadowVerdict) {
  auto gate = make(false);
  const auto d = gate.admit(conn(1, "10.0.0.9", Gate::Interface::other));
  EXPECT_TRUE(d.admitted);
  // Without enforcement the connection goes through, but the strict verdict is still worked out
  // and recorded, including the strike and the 1-second wait it would have brought.
  EXPECT_TRUE(d.observedOnly());
  EXPECT_EQ(d.strictReason, Reason::wrongInterface);
  // Compares the complete field map, so an added or missing log field fails here too.
  EXPECT_EQ(d.fields, (Fields{{"hs", "1"}, {"ip", "10.0.0.9"}, {"mode", "observe"}, {"pend", "1"}, {"if", "other"},
                              {"reason", "wrong_iface"}, {"strikes", "1"}, {"retry", "1.0"}}));
  EXPECT_DOUBLE_EQ(d.retryAfter, 1.0);
  EXPECT_EQ(gate.pendingCount(), 1);
}

TEST_F(GateFixture, CapsUnderEnforcement) {
  auto gate = make(true);
  EXPECT_TRUE(gate.admit(conn(1)).admitted);
  EXPECT_TRUE(gate.admit(conn(2)).admitted);
  const auto third = gate.admit(conn(3));
  EXPECT_FALSE(third.admitted);
  EXPECT_EQ(third.strictReason, Reason::perSourceCap);
  EXPECT_EQ(gate.strikes("10.0.0.1"), 1);
  // The refused third connection takes no pending slot, though it does cost a strike.
  EXPECT_EQ(gate.pendingCount("10.0.0.1"), 2);

  auto other = make(true);
  // Each connection uses its own address; from a single one the cap of 2 per source would step in
  // long before the total of 8.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(other.admit(conn(10 + i, "10.1.0." + std::to_string(i))).admitted);
  const auto ninth = other.admit(conn(99, "10.2.0.1"));
  EXPECT_EQ(ninth.strictReason, Reason::pendingCap);
  // The ninth source did nothing wrong itself, so the full table costs it no strike.
  EXPECT_EQ(other.strikes("10.2.0.1"), 0);
  EXPECT_EQ(other.pendingCount(), 8);
}

TEST_F(GateFixture, StrikesLeadToBackoffAndBlocklist) {
  auto gate = make(true);
  // Strikes fall at 0, 1 and 2 seconds. The second starts a back-off until 3, yet the attempt at 2
  // still reports the interface, so that check goes before the back-off.
  for (int i = 0; i < 3; ++i) {
    at(i * 1.0);
    EXPECT_EQ(gate.admit(conn(i, "10.0.0.5", Gate::Interface::other)).strictReason, Reason::wrongInterface);
  }
  at(3);
  const auto blocked = gate.admit(conn(10, "10.0.0.5"));
  EXPECT_EQ(blocked.strictReason, Reason::blocklisted);
  // The third strike at 2 blocks for 60 seconds, until 62, which leaves 59 at time 3.
  EXPECT_NEAR(blocked.retryAfter, 59, 1e-9);
  // Being turned away by the blocklist does not add a fourth strike.
  EXPECT_EQ(gate.strikes("10.0.0.5"), 3);

  auto two = make(true);
  at(100);
  two.admit(conn(1, "10.0.0.6", Gate::Interface::other));
  at(101);
  two.admit(conn(2, "10.0.0.6", Gate::Interface::other));
  // The second strike at 101 brings a 2-second back-off until 103, so half a second is left.
  at(102.5);
  EXPECT_EQ(two.admit(conn(3, "10.0.0.6")).strictReason, Reason::backoff);
  EXPECT_DOUBLE_EQ(two.backoffRemaining("10.0.0.6"), 0.5);
  EXPECT_EQ(two.backoffRemaining("10.9.9.9"), 0);
}

TEST_F(GateFixture, AStrikeAfterTheWindowCountsAsFirstAgain) {
  auto gate = make(true);
  gate.admit(conn(1, "10.0.0.7", Gate::Interface::other));
  // The earlier strike was at 0, and after 70 seconds it no longer counts: the new one is number 1
  // with the shortest wait again.
  at(70);
  const auto d = gate.admit(conn(2, "10.0.0.7", Gate::Interface::other));
  EXPECT_EQ(d.fields.at("strikes"), "1");
  EXPECT_DOUBLE_EQ(d.retryAfter, 1.0);
}

TEST_F(GateFixture, LadderSteps) {
  auto gate = make(true);
  // Strike n uses entry n - 1 of the ladder: 2 gives 2 seconds, and 7 gives 60. Counts beyond the
  // ladder stay on its last entry, and zero or less means no wait.
  const std::pair<int, double> rows[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {7, 60}, {100, 60}};
  for (auto [n, want] : rows) EXPECT_EQ(gate.backoffDelay(n), want) << n;
  auto c = config(true);
  // An empty ladder has no last entry to fall back on and must yield 0 instead of reading out of
  // bounds.
  c.backoffLadder.clear();
  EXPECT_EQ(Gate(c).backoffDelay(3), 0);
}

TEST_F(GateFixture, Screening) {
  struct Row {
    Gate::TrustVerdict verdict;
    bool window;
    std::optional<Reason> reason;
    int strikes;
    bool pairing;
  };
  // An unknown peer gets through only while the window is open, and is then marked as pairing.
  // Unavailable trust data refuses the peer but adds no strike.
  const Row rows[] = {
      {Gate::TrustVerdict::trusted, false, std::nullopt, 0, false},
      {Gate::TrustVerdict::unknownPeer, true, std::nullopt, 0, true},
      {Gate::TrustVerdict::unknownPeer, false, Reason::authRejected, 1, false},
      {Gate::TrustVerdict::fingerprintChanged, false, Reason::fingerprintChanged, 1, false},
      {Gate::TrustVerdict::unavailable, false, Reason::trustUnavailable, 0, false},
  };
  for (bool enforcing : {true, false}) {
    for (const auto& row : rows) {
      auto gate = make(enforcing);
      gate.admit(conn(1));
      const auto d = gate.screen(1, keyA, row.verdict, row.window);
      EXPECT_EQ(d.strictReason, row.reason);
      // The modes differ in admission alone; the strict reason and the strikes are the same in
      // both.
      EXPECT_EQ(d.admitted, !row.reason || !enforcing);
      EXPECT_EQ(gate.strikes("10.0.0.1"), row.strikes);
      // The pin field is a short form, 16 hex digits or 8 bytes, of the 32-byte key.
      EXPECT_EQ(d.fields.at("pin"), "aaaaaaaaaaaaaaaa");
      EXPECT_EQ(d.fields.contains("pairing"), row.pairing);
      // A handshake refused at screening gives up its pending slot, while one let through in
      // observing mode keeps it.
      EXPECT_EQ(gate.pendingCount(), d.admitted ? 1 : 0);
    }
  }
  auto gate = make(true);
  const auto unknown = gate.screen(42, keyA, Gate::TrustVerdict::trusted, false);
  EXPECT_EQ(unknown.strictReason, Reason::unknownHandshake);
  // The id was never admitted, so no address is known for it and a placeholder is logged.
  EXPECT_EQ(unknown.fields.at("ip"), "?");
}

TEST_F(GateFixture, RejectAndPeerRejection) {
  auto gate = make(true);
  // For an unknown id the given reason is replaced, since there is no handshake to apply it to.
  EXPECT_EQ(gate.reject(5, Reason::protocolVersion).strictReason, Reason::unknownHandshake);
  gate.admit(conn(1));
  const auto r = gate.reject(1, Reason::protocolVersion);
  EXPECT_EQ(r.strictReason, Reason::protocolVersion);
  EXPECT_EQ(gate.strikes("10.0.0.1"), 1);

  auto peer = make(true);
  peer.admit(conn(1, "10.0.0.2"));
  // The first rejection by the peer is free of a strike, the one a second later is not.
  EXPECT_EQ(peer.releasePeerRejected(1).fields.at("free"), "1");
  EXPECT_EQ(peer.strikes("10.0.0.2"), 0);
  at(1);
  peer.admit(conn(2, "10.0.0.2"));
  const auto counted = peer.releasePeerRejected(2);
  EXPECT_EQ(counted.fields.at("free"), "0");
  // The strike is counted although no rejection reason is set, because it was the peer that ended
  // the handshake.
  EXPECT_FALSE(counted.strictReason);
  EXPECT_EQ(peer.strikes("10.0.0.2"), 1);
  // The strike at 1 causes a 1-second back-off until 2, so the source has to come back after that
  // to be admitted.
  at(2.5);
  peer.admit(conn(3, "10.0.0.2"));
  EXPECT_EQ(peer.releasePeerRejected(3).fields.at("free"), "1");
}

TEST_F(GateFixture, SourceTableIsPrunedByAge) {
  auto gate = make(true);
  // Each address earns one strike at time 0 and with it an entry in the source table.
  for (int i = 0; i < 50; ++i) gate.admit(conn(i, "10.3.0." + std::to_string(i), Gate::Interface::other));
  EXPECT_EQ(gate.sourceCount(), 50);
  at(30);
  gate.admit(conn(100, "10.4.0.1"));
  // The count staying at 50 also shows that the newly admitted address, having no strike, is not
  // entered.
  EXPECT_EQ(gate.sourceCount(), 50);  // still inside the counting window
  at(61);
  gate.admit(conn(101, "10.4.0.2"));
  EXPECT_EQ(gate.sourceCount(), 0);

  // A blocklisted source stays as long as it is blocked.
  for (int i = 0; i < 3; ++i) gate.admit(conn(200 + i, "10.5.0.1", Gate::Interface::other));
  // The three strikes at 61 block the source until 121, so this runs one second before the block
  // ends.
  at(61 + 59);
  gate.expire();
  EXPECT_EQ(gate.strikes("10.5.0.1"), 3);
}

TEST_F(GateFixture, RegistrationDuplicatesAndReplacement) {
  auto gate = make(true);
  // Runs the required order of admission, screening and authentication. Each id gets its own
  // address, which keeps the cap per source out of the picture.
  auto authenticate = [&](std::uint64_t id, Role role = Role::control) {
    gate.admit(conn(id, "10.0.0." + std::to_string(id)));
    gate.screen(id, keyA, Gate::TrustVerdict::trusted, false);
    return gate.admitAuthenticated(id, role);
  };
  const auto first = authenticate(1);
  EXPECT_EQ(first.action.kind, Gate::Action::Kind::register_);
  EXPECT_FALSE(first.observedOnly());
  EXPECT_EQ(first.fields.at("role"), "control");
  at(1);
  const auto dup = authenticate(2);
  // The same key and role comes back 1 second after the first registration, inside the 2-second
  // grace, so the newcomer is refused and the first stays registered.
  EXPECT_EQ(dup.action, Gate::Action::reject(Reason::duplicateRole));
  EXPECT_EQ(dup.fields.at("reason"), "dup_role");
  EXPECT_EQ(gate.registeredPeer(keyA, Role::control)->handshakeId, 1u);
  EXPECT_EQ(gate.pendingCount(), 1);
  at(3);
  gate.release(2);
  // Now 3 seconds have passed since the first registration. Beyond the grace the newcomer takes
  // over, and the decision names the handshake it supersedes.
  const auto rep = authenticate(3);
  EXPECT_EQ(rep.action.kind, Gate::Action::Kind::replace);
  EXPECT_EQ(rep.supersedes(), 1u);
  EXPECT_EQ(rep.fields.at("replaces"), "1");
  EXPECT_EQ(gate.registeredPeer(keyA, Role::control)->handshakeId, 3u);
  // The replaced connection may be released late; its id no longer matches the entry, so the
  // release must not remove its successor.
  gate.release(1);
  EXPECT_EQ(gate.registeredPeer(keyA, Role::control)->handshakeId, 3u);
  // Registrations are kept per key and role, so the bulk channel stands beside the control channel
  // of the same peer.
  authenticate(4, Role::bulk);
  EXPECT_EQ(gate.registeredCount(), 2);
}

TEST_F(GateFixture, ObservedDuplicateRegistersTheNewer) {
  auto gate = make(false);
  for (std::uint64_t id : {1, 2}) {
    at(id - 1.0);
    gate.admit(conn(id));
    gate.screen(id, keyA, Gate::TrustVerdict::trusted, false);
  }
  // The clock goes back so that the registrations fall at 0 and 1, one second apart and thus
  // within the duplicate grace.
  at(0);
  gate.admitAuthenticated(1, Role::control);
  at(1);
  const auto d = gate.admitAuthenticated(2, Role::control);
  EXPECT_EQ(d.action.kind, Gate::Action::Kind::register_);
  EXPECT_EQ(d.strictAction, Gate::Action::reject(Reason::duplicateRole));
  EXPECT_TRUE(d.observedOnly());
  // When the strict verdict is not applied, its code goes into the would field; reason is kept for
  // actual rejections.
  EXPECT_EQ(d.fields.at("would"), "dup_role");
  EXPECT_FALSE(d.fields.contains("reason"));
  EXPECT_EQ(gate.registeredPeer(keyA, Role::control)->handshakeId, 2u);
}

TEST_F(GateFixture, AuthenticationEdges) {
  // Skipping the screening or using an unknown id is an error in the call order, so observing mode
  // does not let it pass either.
  for (bool enforcing : {true, false}) {
    auto gate = make(enforcing);
    gate.admit(conn(1));
    const auto d = gate.admitAuthenticated(1, Role::control);
    EXPECT_EQ(d.action, Gate::Action::reject(Reason::notScreened));
    EXPECT_EQ(d.fields.at("reason"), "not_screened");
    EXPECT_EQ(gate.pendingCount(), 0);
    EXPECT_EQ(gate.admitAuthenticated(9, Role::control).action, Gate::Action::reject(Reason::unknownHandshake));
  }
  // A clean authentication forgets the strikes; one with a shadow reason keeps them.
  auto gate = make(false);
  // The wrong interface costs one strike at admission; the trusted screening and the
  // authentication after it bring the count back to 0.
  gate.admit(conn(1, "10.0.0.1", Gate::Interface::other));
  gate.screen(1, keyA, Gate::TrustVerdict::trusted, false);
  gate.admitAuthenticated(1, Role::control);
  EXPECT_EQ(gate.strikes("10.0.0.1"), 0);
  gate.admit(conn(2, "10.0.0.2"));
  // A different key keeps this peer from counting as a duplicate of the first.
  gate.screen(2, Crypto::Bytes(32, 1), Gate::TrustVerdict::fingerprintChanged, false);
  const auto shadow = gate.admitAuthenticated(2, Role::control);
  EXPECT_EQ(shadow.fields.at("screen"), "fingerprint_changed");
  EXPECT_EQ(gate.strikes("10.0.0.2"), 1);
}

TEST_F(GateFixture, Expiry) {
  auto gate = make(true);
  at(0);
  gate.admit(conn(1, "10.0.0.1"));
  gate.screen(1, keyA, Gate::TrustVerdict::trusted, false);
  at(1);
  gate.admit(conn(2, "10.0.0.2"));
  gate.screen(2, keyA, Gate::TrustVerdict::unknownPeer, true);
  at(2);
  gate.admit(conn(3, "10.0.0.3"));
  at(11);
  ASSERT_EQ(gate.expire().size(), 1u);  // only the first is older than 10 s; exactly 10 s stays
  // The remaining two, admitted at 1 and 2, are now 11.5 and 10.5 seconds old, and they come back
  // in that order.
  at(12.5);
  const auto expired = gate.expire();
  ASSERT_EQ(expired.size(), 2u);
  EXPECT_EQ(expired[0].handshakeId, 2u);
  EXPECT_EQ(expired[1].handshakeId, 3u);
  EXPECT_EQ(expired[1].fields.at("age"), "10.5");
  EXPECT_EQ(expired[1].fields.at("reason"), "handshake_timeout");
  EXPECT_TRUE(expired[0].enforced);
  // The first had been screened as trusted, so its timeout costs no strike. The second was only
  // let in for pairing and the third was never screened, and both are charged.
  EXPECT_EQ(gate.strikes("10.0.0.1"), 0);
  EXPECT_EQ(gate.strikes("10.0.0.2"), 1);
  EXPECT_EQ(gate.strikes("10.0.0.3"), 1);
  // With the other arguments equal, setting the last one turns a known peer into one that is not.
  EXPECT_TRUE(Gate::expiryIsKnownPeer(true, std::nullopt, false));
  EXPECT_FALSE(Gate::expiryIsKnownPeer(true, std::nullopt, true));
}

}  // namespace
