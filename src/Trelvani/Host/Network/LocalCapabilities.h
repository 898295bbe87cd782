/*
 * Declares two groups of static functions with no state of their own. LocalCapabilities produces
 * the flags, and UDPAEADCapability reads a finished hello's disposition and names the side that
 * lacks the sealed channel. From that verdict come an event for the log and an observation for the
 * reachability table.
 */
#pragma once
// The capability bits this build announces in its hello, and the recognition
// of a disagreement about the sealed UDP channel in a hello's outcome.
#include <optional>
#include <string>
#include <string_view>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Host/Network/PeerReachability.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"

namespace Trelvani {

struct LocalCapabilities {
  // From the process's launch options.
  static HelloBodyV2::CapabilityFlags current();
  // Takes the switches as arguments, so flags can be built without reading the launch options.
  // fileDrop is off unless given.
  static HelloBodyV2::CapabilityFlags current(bool fileDragBack, bool fileDrop = false);
};

struct UDPAEADCapability {
  // Tells who falls short: the peer lacks the capability, this side lacks it, or the peer speaks
  // only the older hello.
  enum class Side { peerLacks, weLack, legacyPeer };
  static std::string_view rawValue(Side side);
  static std::optional<Side> sideFromRaw(std::string_view raw);

  // Shared by all three sides; the event's "side" field tells them apart.
  static constexpr std::string_view degradedReason = "udp-version-mismatch";

  // None means the outcome had nothing to do with the sealed channel, not that the hello
  // succeeded.
  static std::optional<Side> side(const HelloV2Disposition& disposition,
                                  HelloSecurityRequirements requirements = HelloSecurityRequirements::current(),
                                  bool aeadRequired = true);
  // The requirements must be those the hello was run with, since they decide whether a missing
  // capability points at UDP sealing.
  static std::optional<DiagEvent> degradedEvent(const HelloV2Disposition& disposition,
                                                HelloSecurityRequirements requirements, bool aeadRequired,
                                                const std::string& device);
  static std::optional<PeerObservation> observation(const HelloV2Disposition& disposition,
                                                    HelloSecurityRequirements requirements, bool aeadRequired);
  // The same with this build's own requirements.
  static std::optional<DiagEvent> degradedEvent(const HelloV2Disposition& disposition, bool aeadRequired,
                                                const std::string& device) {
    return degradedEvent(disposition, HelloSecurityRequirements::current(), aeadRequired, device);
  }
  static std::optional<PeerObservation> observation(const HelloV2Disposition& disposition, bool aeadRequired) {
    return observation(disposition, HelloSecurityRequirements::current(), aeadRequired);
  }
};

}  // namespace Trelvani
