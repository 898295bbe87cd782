/*
 * Parses a peer address typed as an argument into host and port, giving nullopt for malformed
 * input. Brackets or a single colon separate the port; without one, defaultPort applies. The host
 * text is taken as written, not resolved.
 */
#include "Trelvani/Host/Network/WiredPeerAddress.h"

#include <algorithm>

namespace Trelvani {

std::optional<std::uint16_t> WiredPeerAddress::parsePort(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Five digits at most keep the value at or below 99999, so the sum cannot overflow before the
  // range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<WiredPeerAddress> WiredPeerAddress::fromArgument(std::string_view argument) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!argument.empty() && blank(argument.front())) argument.remove_prefix(1);
  while (!argument.empty() && blank(argument.back())) argument.remove_suffix(1);
  if (argument.empty()) return std::nullopt;

  if (argument.front() == '[') {
    const auto close = argument.find(']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    const auto host = argument.substr(1, close - 1);
    if (host.empty()) return std::nullopt;
    const auto rest = argument.substr(close + 1);
    if (rest.empty()) return WiredPeerAddress{std::string(host), defaultPort};
    // After the bracket only a colon and a port may follow; "[host]:" fails because parsePort
    // rejects empty text.
    if (rest.front() != ':') return std::nullopt;
    const auto port = parsePort(rest.substr(1));
    if (!port) return std::nullopt;
    return WiredPeerAddress{std::string(host), *port};
  }

  const auto colons = std::count(argument.begin(), argument.end(), ':');
  // Several colons mean a bare IPv6 address, whose last group could not be told from a port.
  // "host:7000" has one colon and is split.
  if (colons != 1) return WiredPeerAddress{std::string(argument), defaultPort};
  const auto at = argument.find(':');
  const auto host = argument.substr(0, at);
  if (host.empty()) return std::nullopt;
  const auto port = parsePort(argument.substr(at + 1));
  if (!port) return std::nullopt;
  return WiredPeerAddress{std::string(host), *port};
}

}  // namespace Trelvani
