/*
 * Ties a connection to a device entry by source address, by the identity ids of a known peer, or
 * later by the name in its hello. Address matching goes from strict comparison down to a best
 * pick, and the returned tier or candidate count shows how firm the match is. Both find and
 * resolvePinned rely on rank to choose among several entries. Returned indices refer to the vector
 * passed in and are void once it is reordered.
 */
#include "Trelvani/Host/Network/IncomingPeerMatch.h"

#include <set>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {
namespace {

// IPv4 wins when an entry has both, so its IPv6 address then takes no part in matching.
std::optional<std::string> addressOf(const Device& d) { return d.ipv4Address ? d.ipv4Address : d.ipv6Address; }

// Without a '%' find gives npos and substr keeps the whole text; fe80::1%en0 becomes fe80::1.
std::string_view beforeZone(std::string_view text) { return text.substr(0, text.find('%')); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view rawValue(IncomingPeerMatch::Tier tier) {
  switch (tier) {
    case IncomingPeerMatch::Tier::pinned: return "pinned";
    case IncomingPeerMatch::Tier::exact: return "exact";
    case IncomingPeerMatch::Tier::zoneless: return "zoneless";
    case IncomingPeerMatch::Tier::sole: return "sole";
    case IncomingPeerMatch::Tier::guessed: return "guessed";
  }
  return {};
}

std::optional<std::string> IncomingPeerMatch::normalize(const std::optional<std::string>& address) {
  if (!address || address->empty()) return std::nullopt;
  return std::string(beforeZone(*address));
}

// An entry that shows an IPv4 address is claimed by matching it, never by elimination; one with no
// address or an IPv6 one may still be adopted.
bool IncomingPeerMatch::isAdoptable(const Device& device) {
  const auto address = addressOf(device);
  return !address || address->find(':') != std::string::npos;
}

std::optional<std::pair<int, IncomingPeerMatch::RankStage>> IncomingPeerMatch::exactOrZoneless(
    const std::vector<int>& candidates, std::string_view incomingIP, const std::vector<Device>& devices) {
  // Runs over all candidates before zones are ignored, so an exact match late in the list beats an
  // earlier entry that differs in its zone.
  for (int i : candidates) {
    const auto address = addressOf(devices[static_cast<std::size_t>(i)]);
    if (address && *address == incomingIP) return std::pair{i, RankStage::exact};
  }
  if (incomingIP.empty()) return std::nullopt;
  const auto z = beforeZone(incomingIP);
  for (int i : candidates) {
    const auto address = addressOf(devices[static_cast<std::size_t>(i)]);
    if (address && !address->empty() && beforeZone(*address) == z) return std::pair{i, RankStage::zoneless};
  }
  return std::nullopt;
}

std::optional<std::pair<int, IncomingPeerMatch::RankStage>> IncomingPeerMatch::rank(const std::vector<int>& candidates,
                                                                                    std::string_view incomingIP,
                                                                                    const std::vector<Device>& devices) {
  if (candidates.empty()) return std::nullopt;
  if (auto hit = exactOrZoneless(candidates, incomingIP, devices)) return hit;
  const bool linkLocal = startsWith(Text::lowercased(incomingIP), "fe80:");
  // Takes the first entry whose transport fits the source: an AWDL entry for a link-local address,
  // a non-AWDL entry for any other.
  for (int i : candidates) {
    const bool awdl = devices[static_cast<std::size_t>(i)].connectionType == ConnectionType::awdl;
    if (awdl == linkLocal) return std::pair{i, RankStage::transport};
  }
  // Non-empty candidates thus always yield a pick; nullopt means an empty list.
  return std::pair{candidates.front(), RankStage::first};
}

std::optional<IncomingPeerMatch::Result> IncomingPeerMatch::find(std::string_view incomingIP,
                                                                 const std::vector<Device>& devices) {
  std::vector<int> all(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) all[i] = static_cast<int>(i);
  if (auto hit = exactOrZoneless(all, incomingIP, devices))
    return Result{hit->first, hit->second == RankStage::exact ? Tier::exact : Tier::zoneless, 1};
  std::vector<int> adoptable;
  for (int i : all)
    if (isAdoptable(devices[static_cast<std::size_t>(i)])) adoptable.push_back(i);
  if (adoptable.empty()) return std::nullopt;
  // A single adoptable entry is taken without any address evidence, which the sole tier makes
  // visible.
  if (adoptable.size() == 1) return Result{adoptable.front(), Tier::sole, 1};
  // Strict comparison has already failed for every device, so transport or list order decides
  // here. With three adoptable entries the result is guessed with candidates 3.
  const auto ranked = rank(adoptable, incomingIP, devices);
  return Result{ranked ? ranked->first : adoptable.front(), Tier::guessed, static_cast<int>(adoptable.size())};
}

IncomingPeerMatch::PinnedResolution IncomingPeerMatch::resolvePinned(std::string_view incomingIP,
                                                                     const std::vector<Device>& devices,
                                                                     const KnownPeer& known) {
  const auto ids = known.identityIds();
  std::vector<int> listed;
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (ids.contains(devices[i].id)) listed.push_back(static_cast<int>(i));
  // The ids settle which peer it is; the address merely chooses between that peer's own entries.
  // Without a listed entry, the device is built from the known-peer record and the source address.
  if (!listed.empty()) {
    const auto ranked = rank(listed, incomingIP, devices);
    return PinnedResolution::listed(ranked ? ranked->first : listed.front(), static_cast<int>(listed.size()));
  }
  return PinnedResolution::remembered(known.device(incomingIP));
}

IncomingPeerMatch::HelloVerdict IncomingPeerMatch::helloCorrection(const Device& current, std::string_view helloName,
                                                                   const std::vector<Device>& devices,
                                                                   const std::unordered_set<UUID>& pinnedIds) {
  const std::string n = Device::normalizedName(helloName);
  // An empty name claims nothing, so it is treated like an unchanged one.
  if (n.empty() || n == Device::normalizedName(current.name)) return HelloVerdict::sameMac();
  std::vector<const Device*> named;
  for (const auto& d : devices)
    if (d.id != current.id && Device::normalizedName(d.name) == n) named.push_back(&d);
  if (named.empty()) return HelloVerdict::renameOnly();
  std::set<std::string> names;
  for (const auto* d : named) names.insert(Text::lowercased(d->name));
  // Counts distinct spellings, not entries: two entries both called Studio give one name and go
  // on, while two spellings that merely normalise alike stop here as ambiguous.
  if (names.size() >= 2) return HelloVerdict::ambiguous(static_cast<int>(names.size()));

  // A claimed name alone never moves a connection: the entry must belong to
  // the peer the connection's key pin is filed under.
  std::vector<const Device*> vouched;
  for (const auto* d : named)
    if (pinnedIds.contains(d->id)) vouched.push_back(d);
  if (vouched.empty()) return HelloVerdict::unconfirmed();
  const Device* chosen = vouched.front();
  // Prefers the vouched entry on the connection's current transport; if none fits, the first
  // vouched one stands.
  for (const auto* d : vouched)
    if (d->connectionType == current.connectionType) {
      chosen = d;
      break;
    }
  // Identity comes from the chosen entry, live state from the current one. An address the current
  // entry lacks leaves the chosen entry's own in place.
  Device out = *chosen;
  if (current.ipv4Address) out.ipv4Address = current.ipv4Address;
  if (current.ipv6Address) out.ipv6Address = current.ipv6Address;
  out.isConnected = current.isConnected;
  return HelloVerdict::rekey(std::move(out));
}

}  // namespace Trelvani
