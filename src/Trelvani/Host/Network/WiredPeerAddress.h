#pragma once
// One wired peer given at launch: a host name, an IPv4 address or an IPv6
// address (bare or in brackets), with an optional port defaulting to the
// control port.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Trelvani {

struct WiredPeerAddress {
  static constexpr std::uint16_t defaultPort = 47265;

  std::string host;  // IPv6 without brackets; a zone after "%" stays as written
  std::uint16_t port = defaultPort;

  bool isIPv6() const { return host.find(':') != std::string::npos; }

  // None for a malformed argument; the caller reports it.
  static std::optional<WiredPeerAddress> fromArgument(std::string_view argument);
  // Decimal 1-65535, optionally after "+"; nothing else.
  static std::optional<std::uint16_t> parsePort(std::string_view text);

  bool operator==(const WiredPeerAddress&) const = default;
};

}  // namespace Trelvani
