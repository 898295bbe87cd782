/*
 * Builds the capability bits from the launch options and explains failed or downgraded hellos.
 * side is the one place that judges a HelloV2Disposition; degradedEvent and observation both call
 * it and turn its answer into a log event or a peer observation, so the two agree for the same
 * arguments. Where side finds no UDP sealing cause, both return none.
 */
#include "Trelvani/Host/Network/LocalCapabilities.h"

#include "Trelvani/LaunchOptions.h"

namespace Trelvani {

using Flags = HelloBodyV2::CapabilityFlags;

Flags LocalCapabilities::current() {
  const auto options = LaunchOptions::current();
  // fileDrag gates both features: with it off, neither bit is set whatever the other two options
  // say.
  return current(options.fileDrag && options.fileDragBack, options.fileDrag && options.fileDropFan);
}

Flags LocalCapabilities::current(bool fileDragBack, bool fileDrop) {
  // These two bits are set regardless of the options.
  std::uint8_t bits = Flags::bulk | Flags::udpAEAD;
  if (fileDragBack) bits |= Flags::fileDragBack;
  if (fileDrop) bits |= Flags::fileDrop;
  return Flags{bits};
}

std::string_view UDPAEADCapability::rawValue(Side side) {
  switch (side) {
    case Side::peerLacks: return "peer-lacks";
    case Side::weLack: return "we-lack";
    case Side::legacyPeer: return "legacy-peer";
  }
  return {};
}

std::optional<UDPAEADCapability::Side> UDPAEADCapability::sideFromRaw(std::string_view raw) {
  // Compares against rawValue, so the spellings live in one place, but a new side must also be
  // added to this list.
  for (auto s : {Side::peerLacks, Side::weLack, Side::legacyPeer})
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

std::optional<UDPAEADCapability::Side> UDPAEADCapability::side(const HelloV2Disposition& disposition,
                                                               HelloSecurityRequirements requirements,
                                                               bool aeadRequired) {
  if (const auto* abort = disposition.disconnect()) {
    // A missing capability counts against the peer only if UDP sealing was among the requirements;
    // otherwise another capability was the cause.
    if (abort->kind == HelloV2Abort::missingCapability &&
        (requirements.rawValue & HelloSecurityRequirements::udpAEAD) != 0)
      return Side::peerLacks;
    // Here the peer did the rejecting, so the lack is on this side.
    if (abort->kind == HelloV2Abort::rejectedByPeer && abort->reason == HelloFrameV2::AuthFailReason::capability)
      return Side::weLack;
    // Any other abort is unrelated to UDP sealing and ends the search before the downgrade test.
    return std::nullopt;
  }
  if (const auto* downgrade = disposition.downgrade()) {
    // A version 1 peer is a problem only while sealing is required; with aeadRequired false the
    // result is none.
    if (*downgrade == HelloV2Downgrade::legacyPeerV1 && aeadRequired) return Side::legacyPeer;
  }
  return std::nullopt;
}

std::optional<DiagEvent> UDPAEADCapability::degradedEvent(const HelloV2Disposition& disposition,
                                                          HelloSecurityRequirements requirements, bool aeadRequired,
                                                          const std::string& device) {
  const auto s = side(disposition, requirements, aeadRequired);
  if (!s) return std::nullopt;
  return DiagEvent{"fleet.degraded",
                   {{"reason", std::string(degradedReason)}, {"dev", device}, {"side", std::string(rawValue(*s))}}};
}

std::optional<PeerObservation> UDPAEADCapability::observation(const HelloV2Disposition& disposition,
                                                              HelloSecurityRequirements requirements,
                                                              bool aeadRequired) {
  const auto s = side(disposition, requirements, aeadRequired);
  if (!s) return std::nullopt;
  // The flag is false only for weLack; peerLacks and legacyPeer both give true.
  return PeerObservation::versionMismatch(*s != Side::weLack);
}

}  // namespace Trelvani
