/*
 * Picks the device record to redial and the wait before the next try. In choose, a usable LAN
 * address from the last live link wins unless discovery offers a different one; a failed dial
 * shifts the choice only when discovery has no usable address. dialableAddress decides what is
 * usable for both records. No history is kept between calls, so the caller passes it in as
 * arguments.
 */
#include "Trelvani/Host/Network/RedialTarget.h"

#include <algorithm>

#include "Trelvani/Host/Network/AutoConnectSelection.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

double PeerRedialPacing::delayAfterFailedDial(std::optional<double> sinceLastStart, bool afterYield) {
  if (!sinceLastStart || afterYield) return gapSeconds;
  // Start-to-start spacing, never below the gap: a dial begun 5 seconds ago waits 25 more, one
  // begun 40 seconds ago waits 1.
  return std::max(gapSeconds, minStartInterval - *sinceLastStart);
}

std::string_view RedialTarget::rawValue(Via via) {
  switch (via) {
    case Via::ip: return "ip";
    case Via::bonjour: return "bonjour";
    case Via::hostname: return "hostname";
  }
  return {};
}

std::optional<RedialTarget::Via> RedialTarget::viaFromRaw(std::string_view raw) {
  // Compares against rawValue so the strings exist once; a new Via must be added to this list to
  // be found.
  for (auto v : {Via::ip, Via::bonjour, Via::hostname})
    if (rawValue(v) == raw) return v;
  return std::nullopt;
}

std::optional<std::string> RedialTarget::dialableAddress(const Device& device) {
  if (device.ipv4Address && !device.ipv4Address->empty()) return device.ipv4Address;
  if (device.ipv6Address && !device.ipv6Address->empty()) {
    const auto& v6 = *device.ipv6Address;
    // A link-local IPv6 address is ambiguous without its interface, so it is usable only with a
    // zone after '%'.
    const bool linkLocal = Text::lowercased(v6).rfind("fe80:", 0) == 0;
    if (!linkLocal || v6.find('%') != std::string::npos) return v6;
  }
  return std::nullopt;
}

bool RedialTarget::carriesRoutableAddress(const Device& device) {
  return device.connectionType == ConnectionType::lan && dialableAddress(device).has_value();
}

std::optional<std::string> RedialTarget::mdnsHostName(const Device& device) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::string_view name = device.name;
  while (!name.empty() && space(name.front())) name.remove_prefix(1);
  while (!name.empty() && space(name.back())) name.remove_suffix(1);
  // A name with a space or a dot cannot serve as a single host label, so there is no host name to
  // dial. "Studio" becomes "Studio.local.".
  if (name.empty() || name.find(' ') != std::string_view::npos || name.find('.') != std::string_view::npos)
    return std::nullopt;
  return std::string(name) + ".local.";
}

std::optional<Device> RedialTarget::hostnameFallback(const Device& device) {
  auto host = mdnsHostName(device);
  if (!host) return std::nullopt;
  Device d = device;
  // Clears addresses and service details so that the host name is what remains to dial.
  d.ipv4Address.reset();
  d.ipv6Address.reset();
  d.serviceName.reset();
  d.serviceType.reset();
  d.serviceDomain.reset();
  d.hostName = std::move(host);
  return d;
}

std::optional<RedialTarget::Target> RedialTarget::choose(const std::optional<Device>& lastLive,
                                                         const std::optional<Device>& discovered,
                                                         bool lastIPDialFailed) {
  const auto live = lastLive && lastLive->connectionType == ConnectionType::lan ? dialableAddress(*lastLive)
                                                                                : std::nullopt;
  if (live) {
    if (!discovered) {
      if (lastIPDialFailed) {
        // If the name gives no host name, the failed address is tried again rather than giving up.
        if (auto fallback = hostnameFallback(*lastLive)) return Target{*fallback, Via::hostname};
      }
      return Target{*lastLive, Via::ip};
    }
    const auto found = dialableAddress(*discovered);
    // The comparison is textual, so a live IPv4 address and a discovered IPv6 one count as
    // different and discovery wins.
    if (found && *found != *live) return Target{*discovered, Via::bonjour};
    if (!found && lastIPDialFailed) return Target{*discovered, Via::bonjour};
    // Reached when both addresses agree, even after a failed dial, or when discovery has none and
    // no dial has failed.
    return Target{*lastLive, Via::ip};
  }
  if (discovered) return Target{*discovered, Via::bonjour};
  return std::nullopt;
}

std::optional<Device> RedialTarget::preferredDiscoveredEntry(const std::vector<Device>& entries, bool awdlUp,
                                                             std::optional<TransportMode> forced) {
  auto outcome = AutoConnectSelection::select(entries, false, {}, currentDate(), forced, awdlUp);
  if (outcome.connect.empty()) return std::nullopt;
  // Takes the first entry, so the preference among several rests on the order select returns.
  return outcome.connect.front();
}

}  // namespace Trelvani
