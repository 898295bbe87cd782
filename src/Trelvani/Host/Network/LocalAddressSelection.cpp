/*
 * Lists the machine's interface addresses, picks the best one per family to offer, and labels
 * links. currentCandidates reads the system list, and select and hasWiredRoutedAddress then filter
 * and rank any such list without touching the system. LinkLabelRule::label tries the path's
 * interface, then the remote scope, then the service type, and records which of them decided. No
 * state is kept between calls.
 */
#include "Trelvani/Host/Network/LocalAddressSelection.h"

#include <algorithm>
#include <array>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {
namespace {

bool usable(const NetworkInterfaceAddress& c) {
  // Loopback and link-local IPv6 are dropped. IPv4 link-local passes here, because select still
  // takes it as a last resort.
  if (c.isIPv6) return !c.address.starts_with("fe80:") && c.address != "::1";
  return !c.address.starts_with("127.");
}

// The result points into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<NetworkInterfaceAddress> LocalAddressSelection::currentCandidates() {
  std::vector<NetworkInterfaceAddress> out;
  Compat::ifaddrs* list = nullptr;
  if (Compat::getifaddrs(&list) != 0) return out;
  for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so this test must precede the read of
    // sa_family.
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    std::array<char, 1025> host{};
    const auto length = static_cast<socklen_t>(family == AF_INET6 ? Compat::sin6_len : Compat::sin_len);
    // The numeric flag asks for the address as text, so no name lookup takes place.
    if (Compat::getnameinfo(entry->ifa_addr, length, host.data(), static_cast<std::int32_t>(host.size()), nullptr, 0,
                            NI_NUMERICHOST) != 0)
      continue;
    std::string text(host.data());
    // Cuts the zone: "fe80::1%en0" becomes "fe80::1". The interface name is stored separately.
    if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    out.push_back({entry->ifa_name, std::move(text), family == AF_INET6});
  }
  // The names and addresses were copied into strings, so the list can be released here.
  Compat::freeifaddrs(list);
  return out;
}

bool LocalAddressSelection::isAdvertisable(std::string_view name) {
  if (name == "lo0") return false;
  for (auto prefix : {"awdl", "llw", "vmenet"})
    if (name.starts_with(prefix)) return false;
  // bridge0 passes, while bridge100 and other bridge names do not. A name that no rule here
  // matches counts as advertisable.
  if (name.starts_with("bridge") && name != "bridge0") return false;
  for (auto prefix : {"utun", "ipsec", "gif", "stf", "anpi", "ap1", "XHC"})
    if (name.starts_with(prefix)) return false;
  return true;
}

bool LocalAddressSelection::hasWiredRoutedAddress(const std::vector<NetworkInterfaceAddress>& candidates,
                                                  const std::optional<std::string>& wirelessInterface) {
  for (const auto& c : candidates) {
    // Without a wireless interface the comparison is false, so no candidate is skipped for it.
    if (!isAdvertisable(c.interfaceName) || c.interfaceName == wirelessInterface) continue;
    // Stricter than usable: 169.254.x.x does not count as routed.
    const bool routed = c.isIPv6 ? !c.address.starts_with("fe80:") && c.address != "::1"
                                 : !c.address.starts_with("127.") && !c.address.starts_with("169.254.");
    if (routed) return true;
  }
  return false;
}

LocalAddressSelection::Selection LocalAddressSelection::select(const std::vector<NetworkInterfaceAddress>& candidates,
                                                               const std::optional<std::string>& wirelessInterface) {
  Selection out;
  // Higher than any rank below, so the first usable candidate is taken.
  int best4 = 1 << 30, best6 = 1 << 30;
  for (const auto& c : candidates) {
    if (!isAdvertisable(c.interfaceName) || !usable(c)) continue;
    int rank = wirelessInterface && c.interfaceName == *wirelessInterface ? 1 : 0;
    if (c.isIPv6) {
      if (rank < best6) {
        best6 = rank;
        out.ipv6 = c.address;
      }
    } else {
      // Lower is better for IPv4: 0 is routable off the wireless interface, 1 routable on it, 2
      // link-local off it, 3 link-local on it. A routable wireless address thus beats a wired
      // 169.254 one. On a tie the earlier candidate stays.
      if (isIPv4LinkLocal(c.address)) rank += 2;
      if (rank < best4) {
        best4 = rank;
        out.ipv4 = c.address;
      }
    }
  }
  return out;
}

std::string_view rawValue(LinkInterfaceKind kind) {
  switch (kind) {
    case LinkInterfaceKind::awdl: return "awdl";
    case LinkInterfaceKind::wired: return "wired";
    case LinkInterfaceKind::wifi: return "wifi";
    case LinkInterfaceKind::lan: return "lan";
  }
  return "lan";
}

std::string_view rawValue(LinkLabel::Source source) {
  switch (source) {
    case LinkLabel::Source::path: return "path";
    case LinkLabel::Source::scope: return "scope";
    case LinkLabel::Source::service: return "service";
  }
  return "service";
}

std::map<std::string, std::string> LinkLabel::logFields() const {
  // "type" knows just two values; the finer kind, such as wired or wifi, goes into "link".
  std::map<std::string, std::string> f = {{"type", kind == LinkInterfaceKind::awdl ? "AWDL" : "LAN"},
                                          {"iface", interfaceName.value_or("-")},
                                          {"link", std::string(rawValue(kind))}};
  if (source == Source::service) f["linkSrc"] = "service";
  // Logged only when the link runs over a different transport than the service suggests.
  if (serviceDiffers()) f["svc"] = serviceToken();
  return f;
}

LinkLabel LinkLabelRule::label(const std::optional<std::string>& pathInterface, LinkInterfaceHint pathHint,
                               const std::optional<std::string>& remoteScope, ConnectionType service) {
  if (pathInterface) {
    const auto name = trimmed(*pathInterface);
    if (!name.empty()) {
      LinkInterfaceKind kind = LinkInterfaceKind::lan;
      // The name outranks the hint: "awdl0" with a wifi hint is still awdl. A blank name falls
      // through to the scope.
      if (Text::lowercased(name).starts_with("awdl"))
        kind = LinkInterfaceKind::awdl;
      else if (pathHint == LinkInterfaceHint::wifi)
        kind = LinkInterfaceKind::wifi;
      else if (pathHint == LinkInterfaceHint::wiredEthernet)
        kind = LinkInterfaceKind::wired;
      return {kind, std::string(name), service, LinkLabel::Source::path};
    }
  }
  if (remoteScope) {
    const auto name = trimmed(*remoteScope);
    // A scope of digits alone, such as "12", is an index and says nothing about the kind of
    // interface, so the service decides instead.
    const bool numeric = std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!name.empty() && !numeric) {
      const auto kind = Text::lowercased(name).starts_with("awdl") ? LinkInterfaceKind::awdl : LinkInterfaceKind::lan;
      return {kind, std::string(name), service, LinkLabel::Source::scope};
    }
  }
  return {service == ConnectionType::awdl ? LinkInterfaceKind::awdl : LinkInterfaceKind::lan, std::nullopt, service,
          LinkLabel::Source::service};
}

std::optional<std::string> LinkLabelRule::scope(std::string_view address) {
  // "fe80::1%en0" gives "en0"; an address with no '%', or with nothing but blanks after it, gives
  // none.
  const auto at = address.rfind('%');
  if (at == std::string_view::npos) return std::nullopt;
  const auto rest = trimmed(address.substr(at + 1));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace Trelvani
