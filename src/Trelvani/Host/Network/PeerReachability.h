/*
 * Carries evidence from a connection attempt to a displayed status. A caller builds a
 * PeerObservation through a factory function and passes it to PeerReachabilityTable::apply under a
 * key such as PeerKey::resolve returns; the state read back then feeds PeerStatusText. The table
 * takes the time as an argument instead of reading a clock, so the same calls give the same
 * result. It holds no lock, so its owner has to serialise access from several threads.
 */
#pragma once
// Reachability of the peers a host expects: the observations the dialling
// and connection code reports, the table that folds them into one state per
// peer, the key a peer is tracked under, and the German texts built from the
// states.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/Date.h"

namespace Trelvani {

// The order doubles as the index into the name strings behind rawValue. The table returns stale
// from its state method but does not store it in an entry.
enum class PeerReachability {
  unknown,
  connected,
  noAnswer,
  slowHandshake,
  notPaired,
  peerOutdated,
  selfOutdated,
  unreachable,
  stale,
};
std::string_view rawValue(PeerReachability state);
std::optional<PeerReachability> peerReachabilityFromRaw(std::string_view raw);
// States in which the peer answers, such as notPaired or slowHandshake, do not qualify.
inline bool isUsableTarget(PeerReachability state) { return state == PeerReachability::connected; }

// The factories fill this aggregate by position, so kind, text and peerLacks must keep their
// order.
struct PeerObservation {
  enum class Kind { linkDown, handshakeFailed, notTrusted, versionMismatch, noRoute, announcementDead, discovered, linkUp, refused };
  Kind kind = Kind::discovered;
  std::string text;        // reason or phase
  // True leads to peerOutdated, false to selfOutdated; other kinds leave it false.
  bool peerLacks = false;  // versionMismatch

  static PeerObservation linkDown(std::string reason) { return {Kind::linkDown, std::move(reason)}; }
  static PeerObservation handshakeFailed(std::string phase) { return {Kind::handshakeFailed, std::move(phase)}; }
  static PeerObservation notTrusted(std::string reason) { return {Kind::notTrusted, std::move(reason)}; }
  static PeerObservation versionMismatch(bool peerLacks) { return {Kind::versionMismatch, {}, peerLacks}; }
  static PeerObservation noRoute(std::string reason) { return {Kind::noRoute, std::move(reason)}; }
  static PeerObservation announcementDead(std::string reason) { return {Kind::announcementDead, std::move(reason)}; }
  static PeerObservation discovered() { return {Kind::discovered}; }
  static PeerObservation linkUp() { return {Kind::linkUp}; }
  static PeerObservation refused() { return {Kind::refused}; }

  std::string why() const;
  bool provesPeerPresent() const;
  bool provesAddressCarries() const;

  static std::optional<PeerObservation> forOverrun(std::string_view phase, bool sawPeerPresent, bool viaDirectAddress);
  // False only when the same observation is already pending, so repeats do not restart the grace
  // period. Equality covers the text too: linkDown with a different reason arms it again.
  static bool shouldArmGrace(const std::optional<PeerObservation>& pending, const PeerObservation& incoming) {
    return !pending || !(*pending == incoming);
  }

  bool operator==(const PeerObservation&) const = default;
};

class PeerReachabilityTable {
 public:
  static constexpr double staleAfterSeconds = 60;
  // Applies only to peers whose state is still unknown.
  static constexpr double undiscoveredAfterSeconds = 15;
  // Used in two ways: the longest gap allowed within a run of announcements, and the greatest age
  // of the last one for a peer to count as stale.
  static constexpr double staleFreshnessSeconds = 15;

  struct Entry {
    PeerReachability raw = PeerReachability::unknown;
    std::string why = "neu";
    // When raw last changed, or when the entry was created; a repeat of the same state leaves it
    // alone.
    Date since{};
    std::optional<Date> lastDiscovered;
    std::optional<Date> lastReached;
    // Start of the current run of announcements while unreachable. It is empty until the first one
    // arrives and is cleared by a state change.
    std::optional<Date> announcedWhileUnreachable;
    bool operator==(const Entry&) const = default;
  };

  struct Change {
    std::string mac;
    PeerReachability state = PeerReachability::unknown;
    std::string why;
    bool operator==(const Change&) const = default;
  };

  const std::map<std::string, Entry>& entries() const { return entries_; }

  void apply(const PeerObservation& observation, const std::string& mac, Date at);
  PeerReachability state(const std::string& forMac, Date at) const;
  std::string why(const std::string& forMac) const;
  void markUndiscovered(const std::vector<std::string>& expected, Date searchingSince, Date at);
  std::vector<Change> drainChanges(const std::vector<std::string>& expected, Date at);
  void forget(const std::string& mac);

  // Compares logged_ as well, so tables with equal entries still differ if their changes were
  // drained differently.
  bool operator==(const PeerReachabilityTable&) const = default;

 private:
  static void setState(Entry& entry, PeerReachability state, std::string why, Date now);
  std::map<std::string, Entry> entries_;
  // The state last seen by drainChanges for each key, kept apart from entries_ because it can hold
  // the derived stale.
  std::map<std::string, PeerReachability> logged_;
};

struct PeerKey {
  static std::string resolve(const std::optional<std::string>& deviceId, std::string_view hostname,
                             const std::function<std::optional<std::string>(const std::string&)>& macKeyForDeviceId);
};

struct PeerStatusText {
  struct Peer {
    std::string displayName;
    PeerReachability state = PeerReachability::unknown;
    bool operator==(const Peer&) const = default;
  };
  static std::string reason(PeerReachability state);
  static std::string line(const Peer& peer);
  static std::string advice(PeerReachability state);
  static std::string badge(const std::vector<Peer>& missing, int connected, int expected);
  static std::string tooltip(const std::vector<Peer>& missing, int connected, int expected);
  static std::string wakeHint(const std::vector<Peer>& peers);
};

}  // namespace Trelvani
