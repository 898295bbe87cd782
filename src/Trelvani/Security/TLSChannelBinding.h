#pragma once
// The TLS exporter that binds the hello to the TLS session, and the two
// roles of a connection's ends.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Protocol/ProtocolLabels.h"

namespace Trelvani {

enum class TLSPeerRole { initiator, responder };

namespace TLSChannelBinding {
inline constexpr std::string_view exporterLabel = ProtocolLabels::helloExporter;
inline constexpr std::size_t exporterLength = 32;

// The six-digit pairing code of a connection, seen from one end: the pins go
// in initiator-then-responder order, so both ends show the same digits.
std::string shortAuthenticationString(HelloByteView exporter, HelloByteView localPin, HelloByteView remotePin,
                                      TLSPeerRole role);
}  // namespace TLSChannelBinding

constexpr std::string_view rawValue(TLSPeerRole role) {
  return role == TLSPeerRole::initiator ? "initiator" : "responder";
}
constexpr std::optional<TLSPeerRole> tlsPeerRole(std::string_view text) {
  if (text == "initiator") return TLSPeerRole::initiator;
  if (text == "responder") return TLSPeerRole::responder;
  return std::nullopt;
}

}  // namespace Trelvani
