/*
 * Holds plain value types and the stateless functions that work on them. A list of
 * NetworkInterfaceAddress goes into LocalAddressSelection, which returns at most one address per
 * family. LinkLabelRule turns what is known of a connection into a LinkLabel, from which the
 * transport and the log fields are derived on demand.
 */
#pragma once
// The host's own links: which local IPv4 and IPv6 address it offers to peers
// (wired and routable first), and the label of an established link (AWDL,
// wired, Wi-Fi or LAN) from the best evidence at hand.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/Device.h"

namespace Trelvani {

struct NetworkInterfaceAddress {
  std::string interfaceName;  // "interface" is a macro in Windows headers
  std::string address;        // numeric, without zone
  bool isIPv6 = false;
  bool operator==(const NetworkInterfaceAddress&) const = default;
};

struct LocalAddressSelection {
  struct Selection {
    // Empty when no candidate of this family is fit to offer; the two families are chosen
    // independently.
    std::optional<std::string> ipv4;
    std::optional<std::string> ipv6;
    bool operator==(const Selection&) const = default;
  };

  // Empty when the system list cannot be read, so a caller cannot tell that from having no
  // addresses.
  static std::vector<NetworkInterfaceAddress> currentCandidates();
  static bool isAdvertisable(std::string_view interfaceName);
  static bool isIPv4LinkLocal(std::string_view address) { return address.starts_with("169.254."); }
  // Any interface other than the given wireless one counts as wired here, provided it is
  // advertisable.
  static bool hasWiredRoutedAddress(const std::vector<NetworkInterfaceAddress>& candidates,
                                    const std::optional<std::string>& wirelessInterface);
  static Selection select(const std::vector<NetworkInterfaceAddress>& candidates,
                          const std::optional<std::string>& wirelessInterface);
};

enum class LinkInterfaceKind { awdl, wired, wifi, lan };
std::string_view rawValue(LinkInterfaceKind kind);
// Wired, wifi and lan all fold into the lan transport; only awdl stays apart.
inline ConnectionType transport(LinkInterfaceKind kind) {
  return kind == LinkInterfaceKind::awdl ? ConnectionType::awdl : ConnectionType::lan;
}

// label gives other and unknown the same result, a plain lan kind.
enum class LinkInterfaceHint { wifi, wiredEthernet, other, unknown };

struct LinkLabel {
  enum class Source { path, scope, service };

  LinkInterfaceKind kind = LinkInterfaceKind::lan;
  // label leaves this empty when the service alone decided, and logFields then writes "-".
  std::optional<std::string> interfaceName;
  ConnectionType service = ConnectionType::lan;
  Source source = Source::service;

  ConnectionType transport() const { return Trelvani::transport(kind); }
  // True when exactly one side is awdl: a wifi link for a lan service agrees, an awdl link for a
  // lan service differs.
  bool serviceDiffers() const { return (kind == LinkInterfaceKind::awdl) != (service == ConnectionType::awdl); }
  std::string serviceToken() const { return service == ConnectionType::awdl ? "awdl" : "lan"; }
  std::map<std::string, std::string> logFields() const;
  bool operator==(const LinkLabel&) const = default;
};
std::string_view rawValue(LinkLabel::Source source);

struct LinkLabelRule {
  static LinkLabel label(const std::optional<std::string>& pathInterface, LinkInterfaceHint pathHint,
                         const std::optional<std::string>& remoteScope, ConnectionType service);
  static std::optional<std::string> scope(std::string_view address);
};

}  // namespace Trelvani
