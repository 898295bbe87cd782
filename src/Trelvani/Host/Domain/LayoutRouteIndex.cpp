/*
 * Pairs layout entries with live connections once, in the constructor, and answers routing
 * questions from the maps built there. An entry gets at most one connection, while a connection
 * may serve several entries. The queries only read the maps, so the index has to be built anew
 * when entries or connections change.
 */
#include "Trelvani/Host/Domain/LayoutRouteIndex.h"

#include <algorithm>

namespace Trelvani {

namespace {
template <typename Map>
std::optional<std::string> lookup(const Map& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}
}  // namespace

LayoutRouteIndex::LayoutRouteIndex(const std::vector<ScreenPosition>& entries, const std::string& hostDeviceId,
                                   std::vector<LiveMacIdentity> connections) {
  // For distinct ids the result does not depend on the caller's order: an alias stays with the
  // first connection that claims it, and a full tie for an entry goes to the earlier one.
  std::stable_sort(connections.begin(), connections.end(),
                   [](const LiveMacIdentity& a, const LiveMacIdentity& b) { return a.connectionId < b.connectionId; });
  std::vector<std::set<std::string>> derived;
  for (const auto& c : connections) {
    liveConnections.insert(c.connectionId);
    if (c.pin) connectionPins[c.connectionId] = *c.pin;
    derived.push_back(c.derivedIds());
    for (const auto& alias : derived.back()) connectionForAlias.emplace(alias, c.connectionId);
  }
  for (const auto& e : entries) {
    if (e.deviceId == hostDeviceId || e.relativePosition == ScreenPosition::RelativePosition::host || e.supersededBy)
      continue;
    if (e.pin) {
      const auto pins = e.allPins();
      entryPins[e.deviceId] = std::set<std::string>(pins.begin(), pins.end());
    }
    std::optional<std::size_t> best;
    int bestGrade = 0;
    bool bestExact = false;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      const auto& c = connections[i];
      int grade = 0;
      // Two known pins settle the matter alone, so an entry pinned P1 gets grade 0 from a
      // connection with pin P2 even if its id is among that connection's derived ids. The derived
      // ids count only when a pin is missing on either side.
      if (e.pin && c.pin) {
        if (e.carries(*c.pin)) grade = 3;
      } else if (derived[i].count(e.deviceId)) {
        grade = 2;
      }
      if (!grade) continue;
      const bool exact = e.deviceId == c.connectionId;
      // A pin match beats a derived-id match; between equal grades the connection whose own id
      // equals the entry's id wins.
      if (!best || grade > bestGrade || (grade == bestGrade && exact && !bestExact)) {
        best = i;
        bestGrade = grade;
        bestExact = exact;
      }
    }
    if (best) {
      connectionForEntry[e.deviceId] = connections[*best].connectionId;
      entryOrder.push_back(e.deviceId);
    }
  }
}

std::optional<std::string> LayoutRouteIndex::connection(const std::string& entry) const {
  return lookup(connectionForEntry, entry);
}

std::vector<std::string> LayoutRouteIndex::entries(const std::string& connectionId) const {
  std::vector<std::string> out;
  // Walking entryOrder keeps the layout's order, where the map would give order by id.
  for (const auto& e : entryOrder)
    if (lookup(connectionForEntry, e) == connectionId) out.push_back(e);
  return out;
}

std::optional<std::string> LayoutRouteIndex::liveOwner(const std::string& id) const {
  if (liveConnections.count(id)) return id;
  // A pinned entry is not traced through an alias, because a name-derived id may also fit another
  // Mac with a different pin.
  if (entryPins.count(id)) return std::nullopt;
  return lookup(connectionForAlias, id);
}

bool LayoutRouteIndex::routesTogether(const std::string& a, const std::string& b) const {
  const auto oa = liveOwner(a), ob = liveOwner(b);
  if (oa && ob && *oa == *ob) return true;
  if (const auto c = connection(a); c && (lookup(connectionForAlias, b) == *c || b == *c)) return true;
  if (const auto c = connection(b); c && (lookup(connectionForAlias, a) == *c || a == *c)) return true;
  return false;
}

std::optional<std::string> LayoutRouteIndex::resolve(const std::string& id) const {
  if (connectionPins.count(id)) return id;
  return lookup(connectionForAlias, id);
}

bool LayoutRouteIndex::pinConflict(const std::string& a, const std::string& b) const {
  auto oneWay = [&](const std::string& entry, const std::string& other) {
    // A live connection's id is not treated as an entry here. The other side is resolved to a
    // connection, and without a known pin there is no conflict.
    if (liveConnections.count(entry)) return false;
    auto pins = entryPins.find(entry);
    if (pins == entryPins.end()) return false;
    const auto c = resolve(other);
    if (!c) return false;
    const auto pin = lookup(connectionPins, *c);
    return pin && !pins->second.count(*pin);
  };
  return oneWay(a, b) || oneWay(b, a);
}

bool LayoutRouteIndex::conflicts(const std::string& entry, const std::string& connectionId) const {
  auto pins = entryPins.find(entry);
  const auto pin = lookup(connectionPins, connectionId);
  return pins != entryPins.end() && pin && !pins->second.count(*pin);
}

std::vector<std::string> LayoutRouteIndex::entriesToMarkSeen(const std::vector<ScreenPosition>& entries,
                                                             const std::set<std::string>& settledConnections,
                                                             Date now, double interval) const {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.supersededBy || e.relativePosition == ScreenPosition::RelativePosition::host) continue;
    const auto c = connection(e.deviceId);
    if (!c || !settledConnections.count(*c)) continue;
    // An entry without a match date is due at once; with the default interval one matched 86399 s
    // ago is left out and one matched 86400 s ago is listed.
    if (e.lastMatched && !(secondsBetween(*e.lastMatched, now) >= interval)) continue;
    out.push_back(e.deviceId);
  }
  return out;
}

}  // namespace Trelvani
