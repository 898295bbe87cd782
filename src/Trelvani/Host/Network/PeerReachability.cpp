/*
 * Folds observations about each peer into one stored state with a reason, and answers queries from
 * it. Evidence enters through apply, or through markUndiscovered when a peer has stayed silent;
 * both change the state through setState, which keeps the timing fields consistent with it.
 * Staleness is not stored: state derives it from announcement times at the moment of asking.
 * drainChanges therefore has to be called repeatedly to notice it, and it reports differences from
 * what it last recorded. The functions at the end turn states into German wording.
 */
#include "Trelvani/Host/Network/PeerReachability.h"

#include <array>

#include "Trelvani/Domain/Device.h"

namespace Trelvani {
namespace {

// Indexed by the numeric value of the enum, so the order must match PeerReachability exactly. A
// new state needs its string at the same position.
constexpr std::array<std::string_view, 9> kRaw = {"unknown",      "connected",    "noAnswer",
                                                  "slowHandshake", "notPaired",    "peerOutdated",
                                                  "selfOutdated",  "unreachable",  "stale"};

}  // namespace

std::string_view rawValue(PeerReachability state) { return kRaw[static_cast<std::size_t>(state)]; }

// Matches the whole string, case included. Text that is no known name gives nullopt, which differs
// from the state unknown.
std::optional<PeerReachability> peerReachabilityFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return static_cast<PeerReachability>(i);
  return std::nullopt;
}

// Joins a prefix for the kind with the stored text: noRoute("frist-tcp") becomes
// "noroute-frist-tcp". The version mismatch and the last three kinds ignore text.
std::string PeerObservation::why() const {
  switch (kind) {
    case Kind::linkDown: return "down-" + text;
    case Kind::handshakeFailed: return "handshake-" + text;
    case Kind::notTrusted: return "nottrusted-" + text;
    case Kind::versionMismatch: return peerLacks ? "version-peer" : "version-self";
    case Kind::noRoute: return "noroute-" + text;
    case Kind::announcementDead: return "anndead-" + text;
    case Kind::discovered: return "bonjour";
    case Kind::linkUp: return "linkup";
    case Kind::refused: return "refused";
  }
  return {};
}

// An answer from the other side counts as proof, even a refusal; an announcement alone does not.
// These are the same kinds for which apply sets lastReached, so the two lists should change
// together.
bool PeerObservation::provesPeerPresent() const {
  switch (kind) {
    case Kind::handshakeFailed:
    case Kind::notTrusted:
    case Kind::versionMismatch:
    case Kind::linkUp:
    case Kind::refused: return true;
    default: return false;
  }
}

// Stricter than provesPeerPresent by one kind: a refusal shows that something answered, but not
// that a connection came about over the address.
bool PeerObservation::provesAddressCarries() const {
  switch (kind) {
    case Kind::handshakeFailed:
    case Kind::notTrusted:
    case Kind::versionMismatch:
    case Kind::linkUp: return true;
    default: return false;
  }
}

std::optional<PeerObservation> PeerObservation::forOverrun(std::string_view phase, bool sawPeerPresent,
                                                           bool viaDirectAddress) {
  // Past the tcp phase the phase name itself becomes the reason, and the two flags no longer
  // matter.
  if (phase != "tcp") return handshakeFailed(std::string(phase));
  // A tcp overrun gives no observation for a peer already seen present, so its state in the table
  // stays as it is.
  if (sawPeerPresent) return std::nullopt;
  // The choice matters in apply: noRoute makes a peer unreachable from whatever state it is in,
  // announcementDead only from unknown.
  return viaDirectAddress ? noRoute("frist-tcp") : announcementDead("frist-service");
}

void PeerReachabilityTable::setState(Entry& entry, PeerReachability state, std::string why, Date now) {
  const bool changes = entry.raw != state;
  entry.raw = state;
  entry.why = std::move(why);
  // Only a real change restarts the clocks. A repeated unreachable refreshes why but keeps since
  // and the start of the announcements, so dials that keep failing do not postpone stale.
  if (changes) {
    entry.since = now;
    entry.announcedWhileUnreachable.reset();
  }
}

void PeerReachabilityTable::apply(const PeerObservation& observation, const std::string& mac, Date at) {
  auto [it, inserted] = entries_.try_emplace(mac);
  Entry& e = it->second;
  // Even linkDown or discovered creates an entry for a new mac, in state unknown. Its since is set
  // here because those kinds may never reach setState.
  if (inserted) e.since = at;
  using K = PeerObservation::Kind;
  using S = PeerReachability;
  const std::string why = observation.why();
  switch (observation.kind) {
    case K::linkDown:
      // Restricted to connected, because a linkDown arriving late would otherwise replace a more
      // telling state such as notPaired with unknown.
      if (e.raw == S::connected) setState(e, S::unknown, why, at);
      break;
    case K::handshakeFailed:
      e.lastReached = at;
      setState(e, S::slowHandshake, why, at);
      break;
    case K::notTrusted:
      e.lastReached = at;
      setState(e, S::notPaired, why, at);
      break;
    case K::versionMismatch:
      e.lastReached = at;
      setState(e, observation.peerLacks ? S::peerOutdated : S::selfOutdated, why, at);
      break;
    case K::noRoute: setState(e, S::unreachable, why, at); break;
    case K::announcementDead:
      if (e.raw == S::unknown) setState(e, S::unreachable, why, at);
      break;
    case K::linkUp:
      e.lastReached = at;
      setState(e, S::connected, why, at);
      break;
    case K::refused:
      e.lastReached = at;
      setState(e, S::noAnswer, why, at);
      break;
    case K::discovered:
      // Starts the run of announcements, and starts it anew after a gap of more than 15 seconds.
      // For an unreachable peer announced at 0, 10 and 30 seconds, the run counts from 30.
      if (e.raw == S::unreachable &&
          (!e.announcedWhileUnreachable || !e.lastDiscovered ||
           secondsBetween(*e.lastDiscovered, at) > staleFreshnessSeconds))
        e.announcedWhileUnreachable = at;
      // Must come after the check above, which needs the time of the previous announcement.
      e.lastDiscovered = at;
      break;
  }
}

PeerReachability PeerReachabilityTable::state(const std::string& forMac, Date at) const {
  auto it = entries_.find(forMac);
  if (it == entries_.end()) return PeerReachability::unknown;
  const Entry& e = it->second;
  if (e.raw != PeerReachability::unreachable) return e.raw;
  const bool fresh = e.lastDiscovered && secondsBetween(*e.lastDiscovered, at) <= staleFreshnessSeconds;
  const bool longAnnounced =
      e.announcedWhileUnreachable && secondsBetween(*e.announcedWhileUnreachable, at) >= staleAfterSeconds;
  // Stale needs both a recent announcement and a run at least 60 seconds long. An unreachable peer
  // announced every 10 seconds from 0 turns stale at 60; if the announcements end there, it reads
  // as unreachable again once 75 has passed.
  return fresh && longAnnounced ? PeerReachability::stale : PeerReachability::unreachable;
}

std::string PeerReachabilityTable::why(const std::string& forMac) const {
  auto it = entries_.find(forMac);
  return it == entries_.end() ? "neu" : it->second.why;
}

// Moves expected peers that are still unknown to unreachable after 15 seconds of silence. Without
// an entry the wait counts from searchingSince; with one, from the later of its since and its last
// announcement. An entry created at 100 and announced at 110 is therefore marked at 125.
void PeerReachabilityTable::markUndiscovered(const std::vector<std::string>& expected, Date searchingSince, Date at) {
  for (const auto& key : expected) {
    auto it = entries_.find(key);
    Date reference = searchingSince;
    if (it != entries_.end()) {
      // Other states rest on an earlier result and must not be overwritten by mere silence.
      if (it->second.raw != PeerReachability::unknown) continue;
      reference = it->second.since;
      if (it->second.lastDiscovered && *it->second.lastDiscovered > reference) reference = *it->second.lastDiscovered;
    }
    if (secondsBetween(reference, at) < undiscoveredAfterSeconds) continue;
    auto [entry, inserted] = entries_.try_emplace(key);
    if (inserted) entry->second.since = at;
    setState(entry->second, PeerReachability::unreachable, "noroute-undiscovered", at);
  }
}

// A peer not recorded before counts as unknown, so a first unknown is not reported. States passed
// through between two calls go unreported, and a key listed twice is reported once because logged_
// is updated inside the loop. For stale, why still gives the reason the peer became unreachable.
std::vector<PeerReachabilityTable::Change> PeerReachabilityTable::drainChanges(const std::vector<std::string>& expected,
                                                                               Date at) {
  std::vector<Change> out;
  for (const auto& key : expected) {
    const auto now = state(key, at);
    auto it = logged_.find(key);
    const auto before = it == logged_.end() ? PeerReachability::unknown : it->second;
    if (now != before) out.push_back({key, now, why(key)});
    logged_[key] = now;
  }
  return out;
}

// Both maps have to be cleared. A leftover logged_ state would hide the first change if the peer
// came back in that same state.
void PeerReachabilityTable::forget(const std::string& mac) {
  entries_.erase(mac);
  logged_.erase(mac);
}

// Tries the device id first, then the ids derived from the host name, and falls back to the
// normalized name when the lookup knows none of them. The key for one peer can thus change once
// the lookup starts to find it, and table entries do not move along.
std::string PeerKey::resolve(const std::optional<std::string>& deviceId, std::string_view hostname,
                             const std::function<std::optional<std::string>(const std::string&)>& macKeyForDeviceId) {
  if (deviceId) {
    if (auto key = macKeyForDeviceId(*deviceId)) return *key;
  }
  for (const auto& id : Device::transportVariantIds(hostname)) {
    if (auto key = macKeyForDeviceId(id.text())) return *key;
  }
  return Device::normalizedName(hostname);
}

// Each text is a predicate without a subject, because line puts the display name in front of it.
std::string PeerStatusText::reason(PeerReachability state) {
  switch (state) {
    case PeerReachability::unknown: return "wird gerade geprüft…";
    case PeerReachability::connected: return "ist verbunden";
    case PeerReachability::noAnswer: return "ist erreichbar, aber Trelvani läuft dort nicht";
    case PeerReachability::slowHandshake: return "antwortet, aber die Verbindung kommt nicht zustande";
    case PeerReachability::notPaired: return "ist da, aber mit diesem Mac nicht gekoppelt";
    case PeerReachability::peerOutdated: return "braucht ein Update von Trelvani, bevor die Verbindung klappt";
    case PeerReachability::selfOutdated: return "hat ein neueres Trelvani — dieser Mac braucht ein Update";
    case PeerReachability::unreachable: return "ist nicht im Netz (schläft, WLAN aus oder Kabel ab)";
    case PeerReachability::stale: return "meldet sich noch im Netzwerk, antwortet aber nicht mehr";
  }
  return {};
}

std::string PeerStatusText::line(const Peer& peer) { return peer.displayName + " " + reason(peer.state); }

std::string PeerStatusText::advice(PeerReachability state) {
  switch (state) {
    case PeerReachability::unknown:
    case PeerReachability::unreachable:
      return "Deckel aufklappen oder eine Taste drücken, und prüfen, ob WLAN an und das Kabel eingesteckt ist.";
    case PeerReachability::connected: return "nichts zu tun, die Verbindung steht.";
    case PeerReachability::noAnswer:
      return "Trelvani dort starten. Damit das künftig von selbst geschieht, auf diesem Mac im Trelvani-Menü "
             "„Beim Anmelden starten“ einschalten.";
    case PeerReachability::slowHandshake:
      return "die Gegenstelle nimmt an, bricht den Handschlag aber ab — Funklage und Kabel prüfen; bleibt es dabei, "
             "hilft ein Neustart drüben.";
    case PeerReachability::notPaired:
      return "die beiden Macs koppeln — hier im Menü „Mac hinzufügen…“, dann dasselbe drüben.";
    case PeerReachability::peerOutdated:
      return "Trelvani dort aktualisieren und neu starten — beide Macs brauchen denselben Stand.";
    case PeerReachability::selfOutdated:
      return "auf diesem Mac im Menü „Nach Updates suchen…“ wählen — beide Macs brauchen denselben Stand.";
    case PeerReachability::stale:
      return "der Mac ist im Netzwerk noch eingetragen, antwortet aber nicht — aufwecken, oder Trelvani dort neu "
             "starten.";
  }
  return {};
}

std::string PeerStatusText::badge(const std::vector<Peer>& missing, int connected, int expected) {
  const std::string prefix = "\u26A0\uFE0F ";
  // The name appears only when the list and the counts agree on a single missing peer: 2 of 3
  // connected with one entry shows that name, 1 of 3 shows "1/3". Widening to long long keeps the
  // subtraction from overflowing.
  if (missing.size() == 1 && static_cast<long long>(expected) - connected == 1) return prefix + missing[0].displayName;
  return prefix + std::to_string(connected) + "/" + std::to_string(expected);
}

std::string PeerStatusText::tooltip(const std::vector<Peer>& missing, int connected, int expected) {
  if (missing.empty()) return {};
  std::string out = "Kette unvollständig (" + std::to_string(connected) + "/" + std::to_string(expected) + " verbunden)";
  for (const auto& peer : missing) out += "\n" + line(peer);
  return out;
}

// Lists the peers as given without filtering by state, so a connected one gets its own line too.
// An empty list leaves just the introduction.
std::string PeerStatusText::wakeHint(const std::vector<Peer>& peers) {
  std::string out = "Trelvani kann einen schlafenden Mac noch nicht aus der Ferne aufwecken.\n\nWas jetzt hilft:";
  for (const auto& peer : peers) out += "\n\u2022 " + peer.displayName + ": " + advice(peer.state);
  return out;
}

}  // namespace Trelvani
