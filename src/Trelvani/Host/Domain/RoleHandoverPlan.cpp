/*
 * Works out the decisions for moving the host role from one Mac to another and returns them as
 * values; sending, storing and asking the user are left to the caller. Before a handover, refusal
 * gives the first obstacle as a German sentence, and offlineChainMembers finds trusted machines
 * that are missing. On the receiving side forRecipient turns the message into a plan, and judge
 * sorts the peers of that plan by whether their pins are already trusted. screenLayoutFromChain
 * then turns an ordered list of names back into screen positions. Machines are matched by
 * normalised name, pins by lower-case hex.
 */
#include "Trelvani/Host/Domain/RoleHandoverPlan.h"

#include <algorithm>
#include <set>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Protocol/InputEventCodec.h"

namespace Trelvani {

namespace {
bool sameMachine(const std::string& a, const std::string& b) {
  return Device::normalizedName(a) == Device::normalizedName(b);
}
const std::string kOpen = "\xE2\x80\x9E";   // „
const std::string kClose = "\xE2\x80\x9C";  // “
}  // namespace

// The role fixes the direction: a client takes a handover or a refusal, a host takes a request.
// Only the request also needs a connected peer, and other event types are turned down.
bool RoleMessageGate::accepts(std::uint8_t eventType, DeviceRole role, bool fromLivePeer, bool peerConnected) {
  switch (eventType) {
    case TypeCode::roleHandover:
    case TypeCode::roleHandoverRefusal:
      return role == DeviceRole::client && fromLivePeer;
    case TypeCode::roleHandoverRequest:
      return role == DeviceRole::host && fromLivePeer && peerConnected;
    default:
      return false;
  }
}

// The checks run in order and the first that applies is the answer, so an unconnected target is
// reported before other offline Macs. No value means the handover may start.
std::optional<std::string> RoleHandoverPreflight::refusal(bool isHost, bool inProgress, const std::string& target,
                                                          bool targetConnected, bool trustReadable,
                                                          const std::vector<std::string>& offlineChainMembers,
                                                          const std::vector<std::string>& connectionsWithoutPin) {
  if (!isHost || inProgress) return "Dieser Mac steuert gerade nicht oder schaltet schon um.";
  if (!targetConnected) return kOpen + target + kClose + " ist gerade nicht verbunden.";
  if (!trustReadable) return "Die Liste der gekoppelten Macs ist gerade nicht lesbar. Versuch es gleich noch einmal.";
  if (!offlineChainMembers.empty()) {
    std::string names;
    for (const auto& n : offlineChainMembers) {
      if (!names.empty()) names += ", ";
      names += kOpen + n + kClose;
    }
    return names +
           " ist gerade nicht verbunden. Alle Macs m\xC3\xBCssen verbunden sein, damit jeder den neuen steuernden Mac "
           "kennenlernt.";
  }
  // Only the first such connection is named, even if several lack a pin.
  if (!connectionsWithoutPin.empty())
    return "Die Verbindung zu " + kOpen + connectionsWithoutPin.front() + kClose +
           " ist noch nicht vollst\xC3\xA4ndig aufgebaut.";
  return std::nullopt;
}

// Lists the names from left to right by horizontal origin alone: screens at -1920, 0 and 1920 come
// out in that order. Equal origins keep their layout order, and a screen whose id has no name is
// left out.
std::vector<std::string> RoleHandoverPlan::chain(const ScreenLayout& layout,
                                                 const std::map<std::string, std::string>& names) {
  auto screens = layout.activeScreens();
  std::stable_sort(screens.begin(), screens.end(),
                   [](const ScreenPosition& a, const ScreenPosition& b) { return a.origin.x < b.origin.x; });
  std::vector<std::string> out;
  for (const auto& s : screens)
    if (auto it = names.find(s.deviceId); it != names.end()) out.push_back(it->second);
  return out;
}

std::vector<std::string> RoleHandoverPlan::offlineChainMembers(
    const std::vector<std::string>& trustedNames, const std::vector<std::string>& connectedNames,
    const std::function<bool(const std::string&)>& isInLayout) {
  std::set<std::string> connected;
  for (const auto& n : connectedNames) connected.insert(Device::normalizedName(n));
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& name : trustedNames) {
    const std::string key = Device::normalizedName(name);
    if (connected.count(key)) continue;
    // Two spellings with the same normalised name count once, and the first spelling is the one
    // returned.
    if (!seen.insert(key).second) continue;
    // Without a layout callback no machine is reported.
    if (isInLayout && isInLayout(name)) out.push_back(name);
  }
  return out;
}

// With peers A, B and C and B as the new host, B plans to trust A and C, while A and C each plan
// to trust only B.
RoleHandoverPlan RoleHandoverPlan::forRecipient(const RoleHandoverMessage& message, const std::string& localName) {
  const auto newHost = std::find_if(message.peers.begin(), message.peers.end(),
                                    [&](const RoleHandoverPeer& p) { return sameMachine(p.name, message.newHostName); });
  // Must come before the iterator is dereferenced below, and it also keeps a recipient from
  // following a host whose pin it was not given.
  if (newHost == message.peers.end()) return {Ignore{"new-host-not-listed"}};
  if (sameMachine(localName, message.newHostName)) {
    std::vector<RoleHandoverPeer> trust;
    for (const auto& p : message.peers)
      if (!sameMachine(p.name, localName)) trust.push_back(p);
    return {BecomeHost{std::move(trust), message.chain}};
  }
  return {FollowNewHost{{*newHost}}};
}

RoleHandoverTrustRule::Verdict RoleHandoverTrustRule::judge(
    const RoleHandoverPlan& plan, bool fromCurrentHost, const std::function<bool(const std::string&)>& isTrusted) {
  if (!fromCurrentHost) return {"not-current-host", {}, {}};
  if (const auto* ignore = std::get_if<RoleHandoverPlan::Ignore>(&plan.value)) return {ignore->reason, {}, {}};
  // Ignore has been handled above, so the plan is read as one of the two kinds that carry peers.
  const auto& trust = std::holds_alternative<RoleHandoverPlan::BecomeHost>(plan.value)
                          ? std::get<RoleHandoverPlan::BecomeHost>(plan.value).trust
                          : std::get<RoleHandoverPlan::FollowNewHost>(plan.value).trust;
  Verdict verdict;
  std::set<std::string> seen;
  for (auto peer : trust) {
    std::string pin;
    // Lower-cases A to F only. Blanks are kept, so a pin written in groups fails the length or
    // digit check below.
    for (char c : peer.pinHex) pin += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    const bool wellFormed =
        pin.size() == 64 && std::all_of(pin.begin(), pin.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    // A malformed or repeated pin lands in neither list; of two peers with the same pin the first
    // one counts.
    if (!wellFormed || !seen.insert(pin).second) continue;
    peer.pinHex = pin;
    // Without a callback every remaining peer needs confirmation.
    if (isTrusted && isTrusted(pin)) {
      verdict.alreadyTrusted.push_back(std::move(peer));
    } else {
      verdict.needsConfirmation.push_back(std::move(peer));
    }
  }
  return verdict;
}

// Puts the local machine at the origin and the others beside it in chain order, all with the same
// size. For the chain A, B, C with B local and a width of 1920, A lands at -1920 and C at 1920.
// Gives nothing if the local name is not in the chain. idFor must be callable once there is
// another machine, while pinFor may be empty.
std::optional<ScreenLayout> screenLayoutFromChain(
    const std::vector<std::string>& chain, const std::string& localName, const std::string& localId, Size size,
    const std::function<std::string(const std::string&)>& idFor,
    const std::function<std::optional<std::string>(const std::string&)>& pinFor) {
  const auto at = std::find_if(chain.begin(), chain.end(), [&](const std::string& n) { return sameMachine(n, localName); });
  if (at == chain.end()) return std::nullopt;
  const auto i = static_cast<std::int64_t>(at - chain.begin());
  const auto count = static_cast<std::int64_t>(chain.size());
  ScreenLayout layout(localId);
  layout.setScreen(localId, {0, 0}, size, ScreenPosition::RelativePosition::host);
  auto place = [&](const std::string& entry, std::int64_t k, ScreenPosition::RelativePosition where, std::int64_t seq) {
    const std::string id = idFor(entry);
    layout.setScreen(id, {double(k) * size.width, 0}, size, where);
    layout.updateMeta(id, [&](ScreenPosition& p) {
      p.pin = pinFor ? pinFor(entry) : std::nullopt;
      p.placedBy = ScreenPosition::PlacedBy::user;
      p.seq = seq;
    });
  };
  // Each side is placed from the nearest neighbour outwards. The sequence numbers run on from left
  // to right side without a gap: with two machines on the left, they get 1 and 2, and the first on
  // the right gets 3.
  for (std::int64_t k = 1; k <= i; ++k) place(chain[i - k], -k, ScreenPosition::RelativePosition::leftOfHost, k);
  for (std::int64_t k = 1; k <= count - 1 - i; ++k)
    place(chain[i + k], k, ScreenPosition::RelativePosition::rightOfHost, i + k);
  return layout;
}

}  // namespace Trelvani
