#pragma once
// One machine on the network, and the two name rules by which every part of
// the system recognises a machine: the device id (SHA-256 of the lower-cased
// name) and the name key used to compare names.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/BoundedMemo.h"
#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

enum class ConnectionType { lan, awdl, bluetooth };

inline constexpr std::array<ConnectionType, 3> allConnectionTypes = {ConnectionType::lan, ConnectionType::awdl,
                                                                     ConnectionType::bluetooth};

std::string_view rawValue(ConnectionType type);
std::optional<ConnectionType> connectionTypeFromRaw(std::string_view raw);
std::string_view displayName(ConnectionType type);
std::string_view detailedDescription(ConnectionType type);
std::string_view icon(ConnectionType type);
int priority(ConnectionType type);

struct Device {
  static constexpr std::uint16_t defaultPort = 47265;

  UUID id = UUID::random();
  std::string name;
  ConnectionType connectionType = ConnectionType::lan;
  std::optional<std::string> ipv4Address;
  std::optional<std::string> ipv6Address;
  std::optional<std::string> serviceName;
  std::optional<std::string> serviceType;
  std::optional<std::string> serviceDomain;
  std::optional<std::string> hostName;
  std::uint16_t port = defaultPort;
  bool isHost = false;
  bool isConnected = false;
  Date lastSeen = currentDate();

  bool operator==(const Device&) const = default;

  // The record with a further address whose slot follows from its form (a
  // text with ":" is IPv6): it fills that slot only when the fields left it
  // absent.
  static Device make(Device fields, std::optional<std::string> ipAddress);

  // IPv4 if present, else IPv6. Writing none changes nothing; writing a text
  // stores it in the slot its form names and leaves the other one.
  std::optional<std::string> ipAddress() const;
  void setIPAddress(const std::optional<std::string>& address);

  std::string displayName() const;
  std::string statusText() const;
  std::string connectionInfo() const;
  bool isReachable() const;
  bool isSameMac(const Device& other) const;
  // One record for two sightings of the same machine; this record unchanged
  // when the other is a different machine.
  Device merged(const Device& other) const;

  nlohmann::json toJSON() const;
  static std::optional<Device> fromJSON(const nlohmann::json& json);

  // Device-id rule: the first 16 bytes of SHA-256 over the UTF-8 of the
  // lower-cased name. Memoised.
  static UUID generateDeviceUUID(std::string_view name);
  // Name key: lower-cased, a trailing " (digits)" dropped, then ".local." and
  // ".local" once each, then only letters, marks and numbers kept. Memoised.
  static std::string normalizedName(std::string_view name);
  // The same rules without the memos.
  static UUID computeDeviceUUID(std::string_view name);
  static std::string computeNormalizedName(std::string_view name);

  static std::vector<UUID> transportVariantIds(std::string_view name);
  static std::unordered_set<UUID> identityIds(std::string_view name, std::optional<UUID> id = std::nullopt);

  struct LocalName {
    std::string name;
    std::optional<std::string> why;  // none: the host name itself; else the fallback's label or "none"
    bool operator==(const LocalName&) const = default;
  };
  using NameProvider = std::function<std::optional<std::string>()>;
  static LocalName localName(std::string_view hostName,
                             const std::vector<std::pair<std::string, NameProvider>>& fallbacks);
  static std::string strippingLocal(std::string_view text);

  static Device mock(std::string name = "MacBook Pro", bool isHost = false, bool isConnected = false);
  // This machine: the system's host name, or "This Mac".
  static Device localhost();

  static BoundedMemo<std::string, UUID>& deviceUUIDMemo();
  static BoundedMemo<std::string, std::string>& normalizedNameMemo();
};

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::Device> {
  std::size_t operator()(const Trelvani::Device& d) const noexcept;
};
