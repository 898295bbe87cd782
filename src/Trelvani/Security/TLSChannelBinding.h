#pragma once
// The TLS exporter that binds the hello to the TLS session, and the two
// roles of a connection's ends.
#include <cstddef>
#include <optional>
#include <string_view>

#include "Trelvani/Protocol/ProtocolLabels.h"

namespace Trelvani {

namespace TLSChannelBinding {
inline constexpr std::string_view exporterLabel = ProtocolLabels::helloExporter;
inline constexpr std::size_t exporterLength = 32;
}  // namespace TLSChannelBinding

enum class TLSPeerRole { initiator, responder };

constexpr std::string_view rawValue(TLSPeerRole role) {
  return role == TLSPeerRole::initiator ? "initiator" : "responder";
}
constexpr std::optional<TLSPeerRole> tlsPeerRole(std::string_view text) {
  if (text == "initiator") return TLSPeerRole::initiator;
  if (text == "responder") return TLSPeerRole::responder;
  return std::nullopt;
}

}  // namespace Trelvani
