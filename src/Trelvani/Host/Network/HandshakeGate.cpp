/*
 * Decides which incoming connections may go on through their handshake and which sources must
 * wait. A handshake enters the pending table in admit, gets its key and trust result in screen,
 * and moves to the registered table in admitAuthenticated, where it stays until release or a
 * successor; reject, releasePeerRejected and expire also take entries out of pending. Failures add
 * strikes to the source address, and strikes block later calls of admit. Verdicts are worked out
 * as if enforcing; with requireTrust off, policy refusals in these three steps are reported while
 * the handshake goes on. One lock guards the tables, and helpers such as noteStrike and
 * takePending expect it to be held.
 */
#include "Trelvani/Host/Network/HandshakeGate.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "Trelvani/Runtime/Clock.h"
#include "Trelvani/Security/Hex.h"

namespace Trelvani {
namespace {

using Reason = HandshakeGate::RejectionReason;

// One row per rejection reason: code is the form used in log fields and for parsing, text is for
// display, and strike tells reject whether to charge the source. admit and screen call noteStrike
// themselves without reading the flag, so a change to it must be made there too.
struct ReasonRow {
  Reason reason;
  std::string_view code;
  std::string_view text;
  bool strike;
};

constexpr std::string_view kTooMany = "Zu viele gleichzeitige Verbindungsversuche";
constexpr std::string_view kBlocked = "Vorübergehend gesperrt nach mehreren Fehlversuchen";
constexpr std::string_view kInternal = "Interner Ablauffehler beim Verbindungsaufbau";

// Rows must stand in the order of the enum's values, because row() indexes by value and never
// compares the reason. A row out of place would give another reason's code, text and strike flag.
constexpr std::array<ReasonRow, 13> kReasons = {{
    {Reason::pendingCap, "pending_cap", kTooMany, false},
    {Reason::perSourceCap, "per_ip_cap", kTooMany, true},
    {Reason::backoff, "backoff", kBlocked, false},
    {Reason::blocklisted, "blocklisted", kBlocked, false},
    {Reason::wrongInterface, "wrong_iface", "Verbindung über eine nicht zugelassene Schnittstelle", true},
    {Reason::authRejected, "auth_rejected", "Gerät ist nicht gekoppelt", true},
    {Reason::fingerprintChanged, "fingerprint_changed", "Fingerabdruck dieses Geräts hat sich geändert", true},
    {Reason::trustUnavailable, "trust_unavailable", "Liste gekoppelter Geräte nicht lesbar", false},
    {Reason::duplicateRole, "dup_role", "Verbindung besteht bereits", false},
    {Reason::handshakeTimeout, "handshake_timeout", "Anmeldung dauerte zu lange", true},
    {Reason::protocolVersion, "proto_version", "Gerät spricht eine andere Trelvani-Version", true},
    {Reason::unknownHandshake, "unknown_handshake", kInternal, false},
    {Reason::notScreened, "not_screened", kInternal, false},
}};

const ReasonRow& row(Reason reason) { return kReasons[static_cast<std::size_t>(reason)]; }

std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string_view rawValue(HandshakeGate::Interface kind) {
  switch (kind) {
    case HandshakeGate::Interface::awdl: return "awdl";
    case HandshakeGate::Interface::infrastructure: return "infrastructure";
    case HandshakeGate::Interface::other: return "other";
  }
  return "other";
}

// Searches through rawValue, so both directions share one set of names. The match is exact,
// including case.
std::optional<HandshakeGate::Interface> handshakeInterfaceFromRaw(std::string_view raw) {
  for (auto i : {HandshakeGate::Interface::awdl, HandshakeGate::Interface::infrastructure,
                 HandshakeGate::Interface::other})
    if (rawValue(i) == raw) return i;
  return std::nullopt;
}

std::string_view rawValue(HandshakeGate::RejectionReason reason) { return row(reason).code; }
std::optional<HandshakeGate::RejectionReason> rejectionReasonFromRaw(std::string_view raw) {
  for (const auto& r : kReasons)
    if (r.code == raw) return r.reason;
  return std::nullopt;
}
std::string_view displayText(HandshakeGate::RejectionReason reason) { return row(reason).text; }
bool countsAsStrike(HandshakeGate::RejectionReason reason) { return row(reason).strike; }

// Compares only the fields that mean something for the kind. authDecision relies on this to tell
// whether the enforced verdict differs from the one applied.
bool HandshakeGate::Action::operator==(const Action& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::register_: return peer == o.peer;
    case Kind::replace: return previous == o.previous && peer == o.peer;
    case Kind::reject: return reason == o.reason;
  }
  return false;
}

// For a replacement this is the newcomer; the connection it displaces is given by supersedes.
std::optional<HandshakeGate::AdmittedPeer> HandshakeGate::AuthDecision::peer() const {
  if (action.isRejection()) return std::nullopt;
  return action.peer;
}

std::optional<std::uint64_t> HandshakeGate::AuthDecision::supersedes() const {
  if (action.kind != Action::Kind::replace) return std::nullopt;
  return action.previous;
}

HandshakeGate::HandshakeGate(Configuration configuration, Now now)
    : now_(std::move(now)), configuration_(std::move(configuration)) {}

// Seconds from the steady clock, so a change of the wall clock neither shortens nor lengthens
// blocks and timeouts.
HandshakeGate::Now HandshakeGate::uptimeClock() {
  return [] { return std::chrono::duration<double>(SteadyClock::instance().now()).count(); };
}

HandshakeGate::Configuration HandshakeGate::configuration() const {
  std::lock_guard guard(lock_);
  return configuration_;
}

bool HandshakeGate::isEnforcing() const {
  std::lock_guard guard(lock_);
  return configuration_.requireTrust;
}

void HandshakeGate::setRequireTrust(bool requireTrust) {
  std::lock_guard guard(lock_);
  configuration_.requireTrust = requireTrust;
}

HandshakeGate::Seconds HandshakeGate::ladderStep(int strikes) const {
  const auto& ladder = configuration_.backoffLadder;
  if (strikes <= 0 || ladder.empty()) return 0;
  // Strikes count from 1 and the last step repeats. With three steps, 1 strike picks ladder[0],
  // and 5 strikes are held to 3 and pick ladder[2].
  const auto at = std::min<std::size_t>(static_cast<std::size_t>(strikes), ladder.size());
  return ladder[at - 1];
}

HandshakeGate::Seconds HandshakeGate::backoffDelay(int afterStrikes) const { return ladderStep(afterStrikes); }

// Charges one failure to a source and works out how long it stays blocked. The caller holds the
// lock and passes its own reading of the clock, so the strike and the decision built from it agree
// on the time.
void HandshakeGate::noteStrike(const std::string& ip, Seconds now) {
  SourceState state;
  state.windowStartedAt = now;
  if (auto it = sources_.find(ip); it != sources_.end()) state = it->second;
  // The window runs from the first strike counted in it and is not moved by later ones. Once it
  // has run out, the count starts again at 1 instead of growing.
  if (now - state.windowStartedAt > configuration_.blocklistWindow) {
    state.strikes = 1;
    state.windowStartedAt = now;
  } else if (state.strikes < std::numeric_limits<int>::max()) {
    state.strikes += 1;
  }
  Seconds until = now + ladderStep(state.strikes);
  // From the threshold on, the block lasts at least blocklistDuration, or longer if the ladder
  // step is longer.
  if (state.strikes >= configuration_.blocklistStrikes) until = std::max(until, now + configuration_.blocklistDuration);
  // A block never gets shorter: after the count starts again at 1, the small first step must not
  // cut off a longer block still running.
  state.blockedUntil = std::max(state.blockedUntil, until);
  sources_[ip] = state;
}

std::optional<HandshakeGate::RejectionReason> HandshakeGate::blockedReason(const std::string& ip, Seconds now) const {
  auto it = sources_.find(ip);
  // The block ends exactly at blockedUntil; at that instant the source is free again.
  if (it == sources_.end() || !(it->second.blockedUntil > now)) return std::nullopt;
  return it->second.strikes >= configuration_.blocklistStrikes ? Reason::blocklisted : Reason::backoff;
}

int HandshakeGate::pendingCountLocked(std::string_view ip) const {
  return static_cast<int>(
      std::count_if(pending_.begin(), pending_.end(), [&](const auto& e) { return e.second.sourceIP == ip; }));
}

// An entry that is no longer blocked, whose counting window has run out and
// whose last free peer rejection is old enough changes no later verdict: it
// is dropped, so the table only holds sources that failed recently.
void HandshakeGate::pruneSources(Seconds now) {
  for (auto it = sources_.begin(); it != sources_.end();) {
    const auto& s = it->second;
    const bool stale = !(s.blockedUntil > now) && now - s.windowStartedAt > configuration_.blocklistWindow &&
                       now - s.lastFreePeerRejection >= freePeerRejectionInterval;
    it = stale ? sources_.erase(it) : std::next(it);
  }
}

Fields HandshakeGate::baseFields(std::uint64_t id, const std::string& ip) const {
  // The count is read at this moment, so admit, screen and reject update pending_ before they
  // build their fields. An admitted handshake is therefore included in its own "pend".
  return {{"hs", std::to_string(id)},
          {"ip", ip},
          {"mode", configuration_.requireTrust ? "enforce" : "observe"},
          {"pend", std::to_string(pending_.size())}};
}

HandshakeGate::Decision HandshakeGate::decision(bool admitted, std::optional<RejectionReason> strict, std::uint64_t id,
                                                const std::string& ip, Seconds now, const Fields& extra) const {
  Decision d;
  d.admitted = admitted;
  d.strictReason = strict;
  d.fields = baseFields(id, ip);
  // Extra fields win over base fields of the same name.
  for (const auto& [k, v] : extra) d.fields[k] = v;
  if (strict) d.fields["reason"] = std::string(rawValue(*strict));
  // Read after any noteStrike of the same call, so the strikes and the waiting time include the
  // failure just charged. Both can appear on an admitted handshake while the gate only observes.
  if (auto it = sources_.find(ip); it != sources_.end()) {
    if (it->second.strikes > 0) d.fields["strikes"] = std::to_string(it->second.strikes);
    const Seconds left = it->second.blockedUntil - now;
    if (left > 0) {
      d.retryAfter = left;
      d.fields["retry"] = oneDecimal(left);
    }
  }
  return d;
}

HandshakeGate::Decision HandshakeGate::admit(const IncomingHandshake& handshake) {
  std::lock_guard guard(lock_);
  const Seconds now = now_();
  pruneSources(now);
  const std::uint64_t id = handshake.handshakeId();
  const std::string ip = handshake.sourceIP();
  const Interface kind = handshake.networkInterface();
  const Fields extra = {{"if", std::string(rawValue(kind))}};

  std::optional<RejectionReason> reason;
  // The first failing check gives the reason. A source that retries while blocked gets no new
  // strike, so retries alone do not prolong its block, but a wrong interface is charged even then.
  // The overall cap charges nobody, since other sources may have filled the table.
  if (!configuration_.allowedInterfaces.contains(kind)) {
    noteStrike(ip, now);
    reason = Reason::wrongInterface;
  } else if (auto blocked = blockedReason(ip, now)) {
    reason = blocked;
  } else if (pendingCountLocked(ip) >= configuration_.maxPendingPerSource) {
    noteStrike(ip, now);
    reason = Reason::perSourceCap;
  } else if (static_cast<int>(pending_.size()) >= configuration_.maxPending) {
    reason = Reason::pendingCap;
  }
  if (reason && configuration_.requireTrust) return decision(false, reason, id, ip, now, extra);
  // While observing, a handshake with a reason is entered as well, so the table can grow past both
  // caps.
  pending_[id] = Pending{id, ip, kind, now, std::nullopt, false, std::nullopt};
  return decision(true, reason, id, ip, now, extra);
}

HandshakeGate::Decision HandshakeGate::screen(std::uint64_t id, Crypto::ByteView peerKeyId, TrustVerdict trust,
                                              bool pairingWindowOpen) {
  std::lock_guard guard(lock_);
  const Seconds now = now_();
  auto it = pending_.find(id);
  if (it == pending_.end()) return decision(false, Reason::unknownHandshake, id, "?", now, {});
  // A copy, because the erase below destroys the entry that holds the string.
  const std::string ip = it->second.sourceIP;

  std::optional<RejectionReason> reason;
  bool awaiting = false;
  switch (trust) {
    case TrustVerdict::trusted: break;
    case TrustVerdict::unknownPeer:
      // An unknown peer passes without reason or strike while pairing is open, and the entry is
      // marked so that later steps can tell it from a paired one.
      if (pairingWindowOpen) {
        awaiting = true;
      } else {
        reason = Reason::authRejected;
        noteStrike(ip, now);
      }
      break;
    case TrustVerdict::fingerprintChanged:
      reason = Reason::fingerprintChanged;
      noteStrike(ip, now);
      break;
    // An unreadable trust list is not the peer's doing, so no strike is charged.
    case TrustVerdict::unavailable: reason = Reason::trustUnavailable; break;
  }

  Fields extra = {{"pin", shortHex(peerKeyId)}};
  if (reason && configuration_.requireTrust) {
    pending_.erase(it);
    return decision(false, reason, id, ip, now, extra);
  }
  // A key in the entry is the sign that screening took place; admitAuthenticated refuses an entry
  // without one. The reason is kept for its log fields and for the strike rules there and in
  // expire.
  it->second.peerKeyId = Bytes(peerKeyId.begin(), peerKeyId.end());
  it->second.awaitingPairing = awaiting;
  it->second.screenStrictReason = reason;
  if (awaiting) extra["pairing"] = "1";
  return decision(true, reason, id, ip, now, extra);
}

// Removes the entry and gives its source address. A second call for the same id finds nothing, so
// reject and releasePeerRejected cannot charge one handshake twice.
std::optional<std::string> HandshakeGate::takePending(std::uint64_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  std::string ip = std::move(it->second.sourceIP);
  pending_.erase(it);
  return ip;
}

HandshakeGate::Decision HandshakeGate::reject(std::uint64_t id, RejectionReason reason) {
  std::lock_guard guard(lock_);
  const Seconds now = now_();
  const auto taken = takePending(id);
  if (!taken) return decision(false, Reason::unknownHandshake, id, "?", now, {});
  const std::string& ip = *taken;
  // Unlike in admit and screen, the refusal here holds in both modes; only the strike depends on
  // the reason.
  if (countsAsStrike(reason)) noteStrike(ip, now);
  return decision(false, reason, id, ip, now, {});
}

HandshakeGate::Decision HandshakeGate::releasePeerRejected(std::uint64_t id) {
  std::lock_guard guard(lock_);
  const Seconds now = now_();
  const auto taken = takePending(id);
  if (!taken) return decision(false, Reason::unknownHandshake, id, "?", now, {});
  const std::string& ip = *taken;
  SourceState state;
  if (auto s = sources_.find(ip); s != sources_.end()) state = s->second;
  // One rejection by the peer per freePeerRejectionInterval costs nothing; another from the same
  // source inside the interval is a strike. The time is stored in the source's record, which
  // pruneSources therefore keeps until the interval has passed.
  const bool free = now - state.lastFreePeerRejection >= freePeerRejectionInterval;
  if (free) {
    state.lastFreePeerRejection = now;
    sources_[ip] = state;
  } else {
    noteStrike(ip, now);
  }
  return decision(false, std::nullopt, id, ip, now, {{"free", free ? "1" : "0"}});
}

HandshakeGate::AuthDecision HandshakeGate::authDecision(Action action, Action strictAction, std::uint64_t id,
                                                        const std::string& ip, const Fields& extra) const {
  AuthDecision d{std::move(action), std::move(strictAction), baseFields(id, ip)};
  for (const auto& [k, v] : extra) d.fields[k] = v;
  if (d.action.isRejection()) d.fields["reason"] = std::string(rawValue(d.action.reason));
  // The two differ only while observing, where the applied action is a plain registration. The
  // enforced one is then a rejection or a replacement, so "replace" covers what is left.
  if (!(d.strictAction == d.action))
    d.fields["would"] = d.strictAction.isRejection() ? std::string(rawValue(d.strictAction.reason)) : "replace";
  if (d.action.kind == Action::Kind::replace) d.fields["replaces"] = std::to_string(d.action.previous);
  return d;
}

HandshakeGate::AuthDecision HandshakeGate::admitAuthenticated(std::uint64_t id, HelloBodyV2::ChannelRole role) {
  std::lock_guard guard(lock_);
  const Seconds now = now_();
  auto it = pending_.find(id);
  if (it == pending_.end()) {
    auto r = Action::reject(Reason::unknownHandshake);
    return authDecision(r, r, id, "?", {});
  }
  // A copy, since the entry is erased before its fields are last used.
  const Pending entry = it->second;
  if (!entry.peerKeyId) {
    pending_.erase(it);
    auto r = Action::reject(Reason::notScreened);
    return authDecision(r, r, id, entry.sourceIP, {});
  }
  AdmittedPeer candidate{id, *entry.peerKeyId, role, entry.sourceIP, entry.awaitingPairing};
  const RoleKey key{*entry.peerKeyId, role};

  Action strict = Action::registerPeer(candidate);
  // Another connection already holds this key and role. With a grace of 5 s, one registered 3 s
  // ago keeps its place and the newcomer is refused; at 5 s or more the newcomer replaces it.
  if (auto reg = registered_.find(key); reg != registered_.end() && reg->second.id != id) {
    if (now - reg->second.registeredAt < configuration_.duplicateGrace)
      strict = Action::reject(Reason::duplicateRole);
    else
      strict = Action::replace(reg->second.id, candidate);
  }
  Action action = configuration_.requireTrust ? strict : Action::registerPeer(candidate);

  Fields extra = {{"pin", shortHex(*entry.peerKeyId)},
                  {"role", role == HelloBodyV2::ChannelRole::bulk ? "bulk" : "control"}};
  if (candidate.awaitingPairing) extra["pairing"] = "1";
  if (entry.screenStrictReason) extra["screen"] = std::string(rawValue(*entry.screenStrictReason));

  if (!action.isRejection()) {
    pending_.erase(id);
    // Overwrites any earlier registration for this key and role, also while observing, so a key
    // and role have one holder at a time.
    registered_[key] = Registration{id, candidate, now};
    // Success wipes the source's strikes and block. A handshake that enforcing would have refused
    // in screen must not do so, or observing would lose the record of failures.
    if (!entry.screenStrictReason) sources_.erase(entry.sourceIP);
  }
  return authDecision(std::move(action), std::move(strict), id, entry.sourceIP, extra);
}

void HandshakeGate::release(std::uint64_t id) {
  std::lock_guard guard(lock_);
  pending_.erase(id);
  // Matches by id, not by key: when a replaced connection is released late, its successor under
  // the same key stays registered.
  std::erase_if(registered_, [&](const auto& e) { return e.second.id == id; });
}

// Nothing else here applies the handshake timeout, so entries that stall stay pending until this
// is called.
std::vector<HandshakeGate::Expiry> HandshakeGate::expire() {
  std::lock_guard guard(lock_);
  const Seconds now = now_();
  std::vector<Pending> due;
  for (const auto& [id, p] : pending_)
    if (now - p.startedAt > configuration_.handshakeTimeout) due.push_back(p);
  // Oldest first, so strikes are charged and results listed in order of arrival, not in the order
  // of the table.
  std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.startedAt < b.startedAt; });

  std::vector<Expiry> out;
  for (const auto& p : due) {
    // Erased before the fields are built, so "pend" falls from one result to the next: with only
    // three entries, all due, it reads 2, 1, 0.
    pending_.erase(p.id);
    const Seconds age = now - p.startedAt;
    Fields fields;
    // A peer that passed screening cleanly and then stalled is reported as known and not charged;
    // the others get a strike.
    if (expiryIsKnownPeer(p.peerKeyId.has_value(), p.screenStrictReason, p.awaitingPairing)) {
      fields = baseFields(p.id, p.sourceIP);
      fields["known"] = "1";
    } else {
      noteStrike(p.sourceIP, now);
      fields = baseFields(p.id, p.sourceIP);
    }
    fields["reason"] = "handshake_timeout";
    fields["age"] = oneDecimal(age);
    out.push_back({p.id, p.sourceIP, age, configuration_.requireTrust, std::move(fields)});
  }
  pruneSources(now);
  return out;
}

int HandshakeGate::pendingCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(pending_.size());
}

int HandshakeGate::pendingCount(std::string_view forSource) const {
  std::lock_guard guard(lock_);
  return pendingCountLocked(forSource);
}

int HandshakeGate::strikes(std::string_view forSource) const {
  std::lock_guard guard(lock_);
  // Can still show strikes whose window has run out: they are reset by the next strike or dropped
  // by pruneSources, not by the passing of time.
  auto it = sources_.find(forSource);
  return it == sources_.end() ? 0 : it->second.strikes;
}

HandshakeGate::Seconds HandshakeGate::backoffRemaining(std::string_view forSource) const {
  std::lock_guard guard(lock_);
  auto it = sources_.find(forSource);
  if (it == sources_.end()) return 0;
  return std::max(0.0, it->second.blockedUntil - now_());
}

int HandshakeGate::registeredCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(registered_.size());
}

std::optional<HandshakeGate::AdmittedPeer> HandshakeGate::registeredPeer(Crypto::ByteView peerKeyId,
                                                                         HelloBodyV2::ChannelRole role) const {
  std::lock_guard guard(lock_);
  auto it = registered_.find(RoleKey{Bytes(peerKeyId.begin(), peerKeyId.end()), role});
  if (it == registered_.end()) return std::nullopt;
  return it->second.peer;
}

int HandshakeGate::sourceCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(sources_.size());
}

bool HandshakeGate::expiryIsKnownPeer(bool screened, std::optional<RejectionReason> strictReason, bool awaitingPairing) {
  // All three are needed: a key was screened, screening found no reason against it, and the peer
  // is not merely waiting to be paired.
  return screened && !strictReason && !awaitingPairing;
}

}  // namespace Trelvani
