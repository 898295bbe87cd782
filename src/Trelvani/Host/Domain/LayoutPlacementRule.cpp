/*
 * Works out which layout entry belongs to a connected Mac, or which id a new entry should get.
 * Entries are matched by pin, then by ids derived from the Mac's name and connection, then by
 * learned ids, and the best match is adopted. The result is a plan that also names duplicates to
 * remove and entries to mark as superseded; nothing here changes the layout itself. Renewal
 * answers a separate question: which existing entry should take over a Mac's new pin.
 */
#include "Trelvani/Host/Domain/LayoutPlacementRule.h"

#include <algorithm>

#include "Trelvani/Domain/Device.h"

namespace Trelvani {

using RP = ScreenPosition::RelativePosition;

std::set<std::string> LiveMacIdentity::derivedIds() const {
  std::set<std::string> out;
  for (const UUID& id : Device::identityIds(name, UUID::parse(connectionId))) out.insert(id.text());
  return out;
}

std::optional<MacMatch> macMatch(int value) {
  // The range check must precede the cast, so that a number outside 0 to 3 does not become an
  // unnamed enum value.
  if (value < 0 || value > 3) return std::nullopt;
  return static_cast<MacMatch>(value);
}

namespace {

bool formerlyCarries(const ScreenPosition& e, const std::string& pin) {
  if (!e.formerPins) return false;
  return std::any_of(e.formerPins->begin(), e.formerPins->end(), [&](const auto& f) { return f.pin == pin; });
}

bool isCandidate(const ScreenPosition& e, const std::string& hostDeviceId) {
  return e.deviceId != hostDeviceId && e.relativePosition != RP::host;
}

// Whether `a` beats `b` for the preferred entry.
bool better(const ScreenPosition& a, const ScreenPosition& b) {
  // Active entries beat superseded ones, then user-placed beat automatic ones, then the lower
  // sequence number wins; a missing number counts as 0 and so beats 1.
  const bool aActive = !a.supersededBy, bActive = !b.supersededBy;
  if (aActive != bActive) return aActive;
  const bool aAuto = a.placedBy == ScreenPosition::PlacedBy::auto_, bAuto = b.placedBy == ScreenPosition::PlacedBy::auto_;
  if (aAuto != bAuto) return !aAuto;
  return a.seq.value_or(0) < b.seq.value_or(0);
}

}  // namespace

MacMatch MacMatcher::match(const ScreenPosition& entry, const LiveMacIdentity& mac,
                           const std::set<std::string>& learnedIds) {
  // When both sides have a pin, it alone decides, current or former. An entry with another pin is
  // no match even if its id fits the Mac's name.
  if (entry.pin && mac.pin)
    return *entry.pin == *mac.pin || formerlyCarries(entry, *mac.pin) ? MacMatch::pin : MacMatch::none;
  if (mac.derivedIds().count(entry.deviceId)) return MacMatch::legacy;
  if (learnedIds.count(entry.deviceId)) return MacMatch::learned;
  return MacMatch::none;
}

bool LayoutPlacementRule::isPlaceable(const std::string& name) { return !Device::normalizedName(name).empty(); }

std::optional<ScreenPosition> LayoutPlacementRule::preferred(const std::vector<ScreenPosition>& entries) {
  if (entries.empty()) return std::nullopt;
  // Only a strictly better entry replaces the choice, so the earlier one wins a tie.
  const ScreenPosition* choice = &entries.front();
  for (const auto& e : entries)
    if (better(e, *choice)) choice = &e;
  return *choice;
}

LayoutPlacementRule::Plan LayoutPlacementRule::plan(const std::vector<ScreenPosition>& entries,
                                                    const std::string& hostDeviceId, const LiveMacIdentity& mac,
                                                    const std::set<std::string>& learnedIds,
                                                    const std::optional<std::string>& ownPin,
                                                    const std::set<std::string>& claimedElsewhere) {
  // A Mac that carries this machine's own pin is this machine, so it gets no entry.
  if (ownPin && mac.pin && *ownPin == *mac.pin) return Plan{Plan::Kind::skipSelf};

  std::vector<ScreenPosition> candidates, pinMatches, legacyMatches, learnedMatches;
  for (const auto& e : entries)
    if (isCandidate(e, hostDeviceId)) candidates.push_back(e);
  for (const auto& c : candidates) {
    switch (MacMatcher::match(c, mac, learnedIds)) {
      case MacMatch::pin: pinMatches.push_back(c); break;
      case MacMatch::legacy: legacyMatches.push_back(c); break;
      case MacMatch::learned:
        // A learned id is weaker evidence, so an entry claimed elsewhere is left out; pin and
        // legacy matches are not filtered this way.
        if (!claimedElsewhere.count(c.deviceId)) learnedMatches.push_back(c);
        break;
      case MacMatch::none: break;
    }
  }
  // Ids that follow from the name alone, without the connection id.
  std::set<std::string> nameIds = {Device::generateDeviceUUID(mac.name).text()};
  for (const UUID& v : Device::transportVariantIds(mac.name)) nameIds.insert(v.text());
  std::vector<ScreenPosition> otherIdentity;
  // Collects entries that sit under this Mac's name but carry a different pin. They are never
  // adopted, only superseded.
  if (mac.pin)
    for (const auto& c : candidates)
      if (c.pin && *c.pin != *mac.pin && !formerlyCarries(c, *mac.pin) && nameIds.count(c.deviceId))
        otherIdentity.push_back(c);

  // Lists the ids this Mac's pin replaces. It leaves out the adopted entry, entries already
  // superseded by the same pin and those claimed elsewhere; without a pin it is empty.
  auto superseded = [&](const std::optional<std::string>& except) {
    std::vector<std::string> out;
    if (!mac.pin) return out;
    for (const auto* list : {&legacyMatches, &learnedMatches, &otherIdentity})
      for (const auto& e : *list)
        if ((!except || e.deviceId != *except) && (!e.supersededBy || *e.supersededBy != *mac.pin) &&
            !claimedElsewhere.count(e.deviceId))
          out.push_back(e.deviceId);
    return out;
  };

  // A pin match wins over the other kinds, and further entries with the same pin are listed for
  // removal so that one remains.
  if (const auto p = preferred(pinMatches)) {
    Plan plan{Plan::Kind::adopt, p->deviceId, MacMatch::pin};
    for (const auto& m : pinMatches)
      if (m.deviceId != p->deviceId) plan.removeSamePin.push_back(m.deviceId);
    plan.supersede = superseded(p->deviceId);
    return plan;
  }
  // Legacy matches are tried before learned ones. If the Mac has a pin, an entry found here has
  // none, since two pins would have settled the match earlier.
  for (auto [list, how] : {std::pair{&legacyMatches, MacMatch::legacy}, std::pair{&learnedMatches, MacMatch::learned}}) {
    if (const auto chosen = preferred(*list)) {
      Plan plan{Plan::Kind::adopt, chosen->deviceId, how, mac.pin.has_value()};
      plan.supersede = superseded(chosen->deviceId);
      return plan;
    }
  }
  std::set<std::string> taken;
  // Covers the host and the entries that failed to match, so a new id cannot collide with them.
  for (const auto& e : entries) taken.insert(e.deviceId);
  std::vector<std::string> tries = {mac.connectionId};
  for (const UUID& v : Device::transportVariantIds(mac.name)) tries.push_back(v.text());
  tries.push_back(Device::generateDeviceUUID(mac.name).text());
  Plan plan{Plan::Kind::place};
  // Takes the first free id: the connection id, then the transport variants, then the plain name
  // id. If all are taken, placeId keeps its default.
  for (const auto& id : tries)
    if (!taken.count(id)) {
      plan.placeId = id;
      break;
    }
  plan.supersede = superseded(std::nullopt);
  return plan;
}

std::optional<std::string> LayoutPlacementRule::renewalEntry(const std::vector<ScreenPosition>& entries,
                                                             const std::string& hostDeviceId,
                                                             const std::string& /*macName*/,
                                                             const std::set<std::string>& pinsOfMac,
                                                             const std::string& newPin) {
  std::vector<ScreenPosition> candidates;
  for (const auto& e : entries)
    if (isCandidate(e, hostDeviceId)) candidates.push_back(e);
  // If an active entry already carries the new pin, there is nothing to renew; a superseded one
  // does not stop the search.
  for (const auto& c : candidates)
    if (!c.supersededBy && ((c.pin && *c.pin == newPin) || formerlyCarries(c, newPin))) return std::nullopt;
  std::vector<ScreenPosition> owned, active;
  for (const auto& c : candidates) {
    const auto pins = c.allPins();
    if (std::any_of(pins.begin(), pins.end(), [&](const std::string& p) { return pinsOfMac.count(p) > 0; })) {
      owned.push_back(c);
      if (!c.supersededBy) active.push_back(c);
    }
  }
  // Superseded entries are a fallback, used only when no active entry carries one of the Mac's
  // pins.
  if (auto a = preferred(active)) return a->deviceId;
  if (auto o = preferred(owned)) return o->deviceId;
  return std::nullopt;
}

}  // namespace Trelvani
