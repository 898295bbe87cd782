/*
 * Carries what is kept under one device id over to another. plan works step by step on its own
 * by-value Tables: it builds one Device from the target entry, moves the keyed entries, replaces
 * the connected entry, shifts the source address between discovered entries, and updates
 * reachability and the master device. The finished tables leave in the Result, on which adoptName
 * can later change the name. occupantVerdict stands apart and turns a connection state into a
 * verdict.
 */
#include "Trelvani/Host/Network/IncomingRekeyPlan.h"

#include <algorithm>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

std::string IncomingRekeyPlan::finalName(const std::string& target, const std::string& live,
                                         const std::string& matched) {
  // The live name wins only when it differs from the matched one by more than case. With matched
  // "Studio", live "studio" gives the target's name, while live "Desk" gives "Desk".
  return Text::lowercased(live) == Text::lowercased(matched) ? target : live;
}

IncomingRekeyPlan::Result IncomingRekeyPlan::plan(const Input& input, Tables tables) {
  const UUID oldId = input.old.id, targetId = input.target.id;
  Device device = input.target;
  device.name = finalName(input.target.name, input.liveName, input.matchedName);
  // Must run before the erase below, which removes the old entry and with it its connected flag.
  auto firstOld = std::find_if(tables.connectedDevices.begin(), tables.connectedDevices.end(),
                               [&](const Device& d) { return d.id == oldId; });
  device.isConnected = firstOld != tables.connectedDevices.end() && firstOld->isConnected ? true : input.managerConnected;

  if (auto it = tables.handshakeSlots.find(oldId); it != tables.handshakeSlots.end()) {
    // The value is taken out first because erase invalidates the iterator. A slot already held
    // under the target id is replaced.
    const auto value = it->second;
    tables.handshakeSlots.erase(it);
    tables.handshakeSlots[targetId] = value;
  }
  if (auto it = tables.refusedPairingPins.find(oldId); it != tables.refusedPairingPins.end()) {
    auto value = std::move(it->second);
    tables.refusedPairingPins.erase(it);
    tables.refusedPairingPins[targetId] = std::move(value);
  }

  // Every entry with the old id goes; an existing target entry keeps its place in the list.
  std::erase_if(tables.connectedDevices, [&](const Device& d) { return d.id == oldId; });
  auto target = std::find_if(tables.connectedDevices.begin(), tables.connectedDevices.end(),
                             [&](const Device& d) { return d.id == targetId; });
  if (target != tables.connectedDevices.end())
    *target = device;
  else
    tables.connectedDevices.push_back(device);

  if (input.sourceIP) {
    const std::string& ip = *input.sourceIP;
    auto& found = tables.discoveredDevices;
    if (auto o = std::find_if(found.begin(), found.end(), [&](const Device& d) { return d.id == oldId; });
        o != found.end()) {
      // Only an address equal to the source IP is taken from the old entry; its other address
      // stays.
      if (o->ipv4Address == ip) o->ipv4Address.reset();
      if (o->ipv6Address == ip) o->ipv6Address.reset();
    }
    if (auto t = std::find_if(found.begin(), found.end(), [&](const Device& d) { return d.id == targetId; });
        t != found.end()) {
      if (ip.find(':') != std::string::npos)
        t->ipv6Address = ip;
      else
        t->ipv4Address = ip;
    }
  }

  bool reachabilityChanged = false;
  if (input.oldMac != input.newMac) {
    // Reachability is keyed by MAC, so an unchanged MAC leaves it alone. The old record is
    // dropped, not copied.
    tables.reachability.forget(input.oldMac);
    reachabilityChanged = true;
    if (input.managerConnected) tables.reachability.apply(PeerObservation::linkUp(), input.newMac, input.now);
  }

  Rebind rebind = Rebind::none;
  if (tables.masterDevice && tables.masterDevice->id == oldId) {
    tables.masterDevice = device;
    // Stays none unless the old id was the master's and the link is bound in the client role.
    if (input.bound && input.roleIsClient) rebind = input.focusHeld ? Rebind::skippedActive : Rebind::rebuild;
  }
  return Result{std::move(tables), std::move(device), rebind, reachabilityChanged};
}

void IncomingRekeyPlan::Result::adoptName(const std::string& name, const UUID& forId) {
  device.name = name;
  for (auto& d : tables.connectedDevices)
    if (d.id == forId) {
      d.name = name;
      break;
    }
  if (tables.masterDevice && tables.masterDevice->id == forId) tables.masterDevice->name = name;
}

IncomingRekeyPlan::OccupantVerdict IncomingRekeyPlan::occupantVerdict(const std::optional<ConnectionState>& state) {
  // No state means no occupant; a disconnected one can be evicted, and any other state blocks with
  // its status text.
  if (!state) return {OccupantVerdict::Kind::none, {}};
  if (state->kind() == ConnectionState::Kind::disconnected) return {OccupantVerdict::Kind::evict, {}};
  return {OccupantVerdict::Kind::blocked, state->statusText()};
}

}  // namespace Trelvani
