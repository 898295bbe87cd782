/*
 * Turns each step of an incoming handshake into a value that tells the caller what to do with the
 * connection. State sits in three maps: handshakes in progress by id, registered peers by key id
 * and channel role, and strike records by source address. The id given at admit ties the later
 * calls together, so screen, admitAuthenticated, reject and release must be handed the same one.
 * Answers pair the verdict to act on with the strict one, which lets the two modes be compared
 * from the same call.
 */
#pragma once
// Admission control for the host's incoming connections: every handshake is
// tracked from accept until its peer is registered; failures count as strikes
// per source address, a striking source waits along a back-off ladder and is
// blocklisted after repeated failures; caps bound the handshakes in progress.
// Enforcing applies the verdicts; observing lets everything through and only
// names the reason enforcement would have refused with. No I/O: every verdict
// carries log fields for the caller. Thread-safe (one lock).
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

class HandshakeGate {
 public:
  using Seconds = double;
  using Bytes = Crypto::Bytes;
  using Now = std::function<Seconds()>;

  enum class Interface { awdl, infrastructure, other };
  enum class TrustVerdict { trusted, unknownPeer, fingerprintChanged, unavailable };
  enum class RejectionReason {
    pendingCap,
    perSourceCap,
    backoff,
    blocklisted,
    wrongInterface,
    authRejected,
    fingerprintChanged,
    trustUnavailable,
    duplicateRole,
    handshakeTimeout,
    protocolVersion,
    unknownHandshake,
    notScreened,
  };

  struct Configuration {
    // Enforcing by default; observing only when asked for explicitly.
    bool requireTrust = true;
    int maxPending = 8;
    int maxPendingPerSource = 2;
    Seconds handshakeTimeout = 10;
    // Waits in seconds: they double from 1 to 32 and end at 60, the same length as the default
    // blocklistDuration.
    std::vector<Seconds> backoffLadder = {1, 2, 4, 8, 16, 32, 60};
    int blocklistStrikes = 3;
    Seconds blocklistWindow = 60;
    Seconds blocklistDuration = 60;
    std::set<Interface> allowedInterfaces = {Interface::awdl, Interface::infrastructure};
    Seconds duplicateGrace = 2;

    // Empty braces pick up the member initialisers above, so a default is changed there and
    // nowhere else.
    static Configuration defaultConfiguration() { return {}; }
    bool operator==(const Configuration&) const = default;
  };

  static constexpr Seconds freePeerRejectionInterval = 2;

  // Act on admitted, not on the presence of strictReason: a reason next to admitted == true means
  // the handshake goes ahead although enforcement would have refused it, for example admitted with
  // backoff. Equality also compares the log fields, so two equal verdicts with different fields
  // are unequal.
  struct Decision {
    bool admitted = false;
    std::optional<RejectionReason> strictReason;
    Seconds retryAfter = 0;
    Fields fields;
    bool observedOnly() const { return admitted && strictReason.has_value(); }
    bool operator==(const Decision&) const = default;
  };

  struct AdmittedPeer {
    std::uint64_t handshakeId = 0;
    Bytes peerKeyId;
    HelloBodyV2::ChannelRole role = HelloBodyV2::ChannelRole::control;
    std::string sourceIP;
    bool awaitingPairing = false;
    bool operator==(const AdmittedPeer&) const = default;
  };

  struct Action {
    enum class Kind { register_, replace, reject };
    Kind kind = Kind::reject;
    AdmittedPeer peer;                      // register_ and replace
    std::uint64_t previous = 0;             // replace
    // Meaningful for a reject alone. registerPeer and replace pass empty braces, which give the
    // first enumerator, pendingCap, and not the default written here.
    RejectionReason reason = RejectionReason::unknownHandshake;  // reject

    static Action registerPeer(AdmittedPeer p) { return {Kind::register_, std::move(p), 0, {}}; }
    // Carries both ids: previous for the connection that gives way, p.handshakeId for the one that
    // takes its place.
    static Action replace(std::uint64_t previous, AdmittedPeer p) { return {Kind::replace, std::move(p), previous, {}}; }
    static Action reject(RejectionReason r) { return {Kind::reject, {}, 0, r}; }
    bool isRejection() const { return kind == Kind::reject; }
    bool operator==(const Action& o) const;
  };

  // The caller carries out action; strictAction is there for comparison. With action register_ and
  // strictAction reject(duplicateRole), admitted() and observedOnly() are both true.
  struct AuthDecision {
    Action action;
    Action strictAction;
    Fields fields;
    bool admitted() const { return !action.isRejection(); }
    // Unlike Decision::observedOnly this does not ask for admission: any difference counts, so
    // register_ against replace is reported as well.
    bool observedOnly() const { return !(action == strictAction); }
    std::optional<AdmittedPeer> peer() const;
    std::optional<std::uint64_t> supersedes() const;
    bool operator==(const AuthDecision&) const = default;
  };

  struct Expiry {
    std::uint64_t handshakeId = 0;
    std::string sourceIP;
    Seconds age = 0;
    bool enforced = false;
    Fields fields;
    bool operator==(const Expiry&) const = default;
  };

  // The clock is injected, so a test can step time by hand. It is fixed for the life of the gate
  // because stored start times and block ends make sense only against the clock they came from.
  explicit HandshakeGate(Configuration configuration, Now now = uptimeClock());
  // A copy would split the counts, and each half could fill the caps on its own; the mutex member
  // cannot be copied either.
  HandshakeGate(const HandshakeGate&) = delete;
  HandshakeGate& operator=(const HandshakeGate&) = delete;

  static Now uptimeClock();

  Configuration configuration() const;
  bool isEnforcing() const;
  // The mode can change while the gate is in use, so configuration() hands out a copy and not a
  // reference into state guarded by the lock.
  void setRequireTrust(bool requireTrust);

  // The connection as accept sees it.
  struct IncomingHandshake {
    virtual ~IncomingHandshake() = default;
    virtual std::uint64_t handshakeId() const = 0;
    virtual std::string sourceIP() const = 0;
    virtual Interface networkInterface() const = 0;  // "interface" is a macro in Windows headers
  };

  Decision admit(const IncomingHandshake& handshake);
  // Trust and the pairing window are looked up by the caller and passed in, so the gate needs
  // access to neither store.
  Decision screen(std::uint64_t id, Crypto::ByteView peerKeyId, TrustVerdict trust, bool pairingWindowOpen);
  Decision reject(std::uint64_t id, RejectionReason reason);
  Decision releasePeerRejected(std::uint64_t id);

  // The role is new at this step but the key id is no parameter: it has to come from the pending
  // entry, so screen must run first for the same id.
  AuthDecision admitAuthenticated(std::uint64_t id, HelloBodyV2::ChannelRole role);
  void release(std::uint64_t id);
  // The gate owns no timer; the caller has to call this regularly to learn of timed-out
  // handshakes.
  std::vector<Expiry> expire();

  int pendingCount() const;
  int pendingCount(std::string_view forSource) const;
  int strikes(std::string_view forSource) const;
  Seconds backoffRemaining(std::string_view forSource) const;
  Seconds backoffDelay(int afterStrikes) const;
  int registeredCount() const;
  std::optional<AdmittedPeer> registeredPeer(Crypto::ByteView peerKeyId, HelloBodyV2::ChannelRole role) const;
  // Source addresses with an entry (strikes, back-off or a recent peer rejection).
  int sourceCount() const;

  static bool expiryIsKnownPeer(bool screened, std::optional<RejectionReason> strictReason, bool awaitingPairing);

 private:
  struct Pending {
    std::uint64_t id = 0;
    std::string sourceIP;
    Interface networkInterface = Interface::awdl;
    Seconds startedAt = 0;
    // Empty until the peer's key id is known, which tells an accepted handshake from a screened
    // one.
    std::optional<Bytes> peerKeyId;
    bool awaitingPairing = false;
    std::optional<RejectionReason> screenStrictReason;
  };
  struct SourceState {
    int strikes = 0;
    Seconds windowStartedAt = 0;
    Seconds blockedUntil = 0;
    // Now minus negative infinity is infinity, so an address without an earlier rejection lies
    // outside the 2 second freePeerRejectionInterval. Starting at 0 would make a first rejection
    // at clock value 1 look like a repeat after one second.
    Seconds lastFreePeerRejection = -std::numeric_limits<Seconds>::infinity();
  };
  struct Registration {
    std::uint64_t id = 0;
    AdmittedPeer peer;
    Seconds registeredAt = 0;
  };
  using RoleKey = std::pair<Bytes, HelloBodyV2::ChannelRole>;

  Seconds ladderStep(int strikes) const;
  void noteStrike(const std::string& ip, Seconds now);
  std::optional<RejectionReason> blockedReason(const std::string& ip, Seconds now) const;
  // Call with lock_ held. std::mutex is not recursive, so code already inside the lock must use
  // this and not the public pendingCount.
  int pendingCountLocked(std::string_view ip) const;
  Fields baseFields(std::uint64_t id, const std::string& ip) const;
  // Removes a pending handshake; its source address, none when unknown.
  std::optional<std::string> takePending(std::uint64_t id);
  Decision decision(bool admitted, std::optional<RejectionReason> strict, std::uint64_t id, const std::string& ip,
                    Seconds now, const Fields& extra) const;
  AuthDecision authDecision(Action action, Action strictAction, std::uint64_t id, const std::string& ip,
                            const Fields& extra) const;
  void pruneSources(Seconds now);

  // Mutable so that const queries can lock too; it guards the three maps and configuration_.
  mutable std::mutex lock_;
  const Now now_;
  std::map<std::uint64_t, Pending> pending_;
  // Keyed by peer and role together: one peer can hold a connection per role, while a second one
  // for the same role meets the existing entry.
  std::map<RoleKey, Registration> registered_;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::map<std::string, SourceState, std::less<>> sources_;
  Configuration configuration_;
};

// The plain record of an accepted connection.
struct IncomingConnectionInfo final : HandshakeGate::IncomingHandshake {
  std::uint64_t id = 0;
  std::string ip;
  HandshakeGate::Interface iface = HandshakeGate::Interface::awdl;

  IncomingConnectionInfo(std::uint64_t handshakeId, std::string sourceIP,
                         HandshakeGate::Interface networkInterface = HandshakeGate::Interface::awdl)
      : id(handshakeId), ip(std::move(sourceIP)), iface(networkInterface) {}
  std::uint64_t handshakeId() const override { return id; }
  std::string sourceIP() const override { return ip; }
  HandshakeGate::Interface networkInterface() const override { return iface; }
  // Written out because a defaulted comparison would also need an operator== on the abstract base,
  // which has none.
  bool operator==(const IncomingConnectionInfo& o) const { return id == o.id && ip == o.ip && iface == o.iface; }
};

std::string_view rawValue(HandshakeGate::Interface kind);
std::optional<HandshakeGate::Interface> handshakeInterfaceFromRaw(std::string_view raw);
std::string_view rawValue(HandshakeGate::RejectionReason reason);
std::optional<HandshakeGate::RejectionReason> rejectionReasonFromRaw(std::string_view raw);
std::string_view displayText(HandshakeGate::RejectionReason reason);
bool countsAsStrike(HandshakeGate::RejectionReason reason);

}  // namespace Trelvani
