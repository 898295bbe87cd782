#include "Trelvani/Domain/Device.h"

#include <Win32.h>

#include <cstdio>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Security/Crypto.h"
#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

namespace {

struct TypeRow {
  std::string_view raw, displayName, detail, icon;
  int priority;
};

const TypeRow& row(ConnectionType type) {
  static const TypeRow rows[] = {
      {"lan", "LAN", "Netzwerk (WLAN oder Kabel)", "\U0001F4E1", 100},
      {"awdl", "AWDL", "Peer-to-Peer (niedrige Latenz)", "\U0001F517", 80},
      {"bluetooth", "Bluetooth", "Fallback (h\u00F6here Latenz)", "\U0001F4D8", 50},
  };
  return rows[static_cast<int>(type)];
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

template <typename T>
void combine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::string_view rawValue(ConnectionType type) { return row(type).raw; }
std::string_view displayName(ConnectionType type) { return row(type).displayName; }
std::string_view detailedDescription(ConnectionType type) { return row(type).detail; }
std::string_view icon(ConnectionType type) { return row(type).icon; }
int priority(ConnectionType type) { return row(type).priority; }

std::optional<ConnectionType> connectionTypeFromRaw(std::string_view raw) {
  for (ConnectionType t : allConnectionTypes)
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

Device Device::make(Device fields, std::optional<std::string> ipAddress) {
  if (ipAddress) {
    auto& slot = ipAddress->find(':') != std::string::npos ? fields.ipv6Address : fields.ipv4Address;
    if (!slot) slot = std::move(ipAddress);
  }
  return fields;
}

std::optional<std::string> Device::ipAddress() const { return ipv4Address ? ipv4Address : ipv6Address; }

void Device::setIPAddress(const std::optional<std::string>& address) {
  if (!address) return;
  if (address->find(':') != std::string::npos)
    ipv6Address = address;
  else
    ipv4Address = address;
}

std::string Device::displayName() const {
  std::string s = std::string(icon(connectionType)) + " " + name;
  if (isHost) s += " (Host)";
  return s;
}

std::string Device::statusText() const {
  if (isConnected) return "\U0001F7E2 Connected via " + std::string(Trelvani::displayName(connectionType));
  return "\u26AA\uFE0F Disconnected";
}

std::string Device::connectionInfo() const {
  return std::string(icon(connectionType)) + " " + std::string(Trelvani::displayName(connectionType));
}

bool Device::isReachable() const {
  if (connectionType == ConnectionType::bluetooth) return false;
  return (ipv4Address || ipv6Address) && isConnected;
}

bool Device::isSameMac(const Device& other) const { return normalizedName(name) == normalizedName(other.name); }

Device Device::merged(const Device& other) const {
  if (!isSameMac(other)) return *this;
  const bool otherPreferred = priority(other.connectionType) >= priority(connectionType);
  const Device& preferred = otherPreferred ? other : *this;
  const Device& secondary = otherPreferred ? *this : other;
  Device m = preferred;
  auto fill = [](std::optional<std::string>& slot, const std::optional<std::string>& from) {
    if (!slot) slot = from;
  };
  fill(m.ipv4Address, secondary.ipv4Address);
  fill(m.ipv6Address, secondary.ipv6Address);
  fill(m.serviceName, secondary.serviceName);
  fill(m.serviceType, secondary.serviceType);
  fill(m.serviceDomain, secondary.serviceDomain);
  m.lastSeen = std::max(lastSeen, other.lastSeen);
  m.hostName.reset();
  return m;
}

namespace {
constexpr auto connectionTypeCodec = Json::codec<std::string>(
    [](ConnectionType t) { return std::string(rawValue(t)); }, connectionTypeFromRaw, "connectionType");

// The stored fields of a device. The port must be written as a whole number.
constexpr auto deviceFields = [](auto& f, auto& d) {
  f.required("id", d.id);
  f.required("name", d.name);
  f.required("connectionType", d.connectionType, connectionTypeCodec);
  f.optional("ipv4Address", d.ipv4Address);
  f.optional("ipv6Address", d.ipv6Address);
  f.optional("serviceName", d.serviceName);
  f.optional("serviceType", d.serviceType);
  f.optional("serviceDomain", d.serviceDomain);
  f.optional("hostName", d.hostName);
  f.required("port", d.port, Json::wholeNumber<std::uint16_t>);
  f.required("isHost", d.isHost);
  f.required("isConnected", d.isConnected);
  f.required("lastSeen", d.lastSeen);
};
}  // namespace

nlohmann::json Device::toJSON() const { return Json::write(*this, deviceFields); }

std::optional<Device> Device::fromJSON(const nlohmann::json& j) {
  try {
    return Json::read<Device>(j, "Device", deviceFields);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

UUID Device::computeDeviceUUID(std::string_view name) {
  const std::string lower = Text::lowercased(name);
  const Crypto::Digest digest = Crypto::sha256(Crypto::bytes(lower));
  UUID::Bytes b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = digest[i];
  return UUID(b);
}

std::string Device::computeNormalizedName(std::string_view name) {
  std::vector<char32_t> s = Text::scalars(Text::lowercased(name));
  // A trailing " (digits)".
  if (s.size() >= 4 && s.back() == U')') {
    std::size_t i = s.size() - 1;
    while (i > 0 && Text::isDecimalDigit(s[i - 1])) --i;
    const std::size_t digits = s.size() - 1 - i;
    if (digits > 0 && i >= 2 && s[i - 1] == U'(' && s[i - 2] == U' ') s.resize(i - 2);
  }
  std::string text = Text::utf8(s);
  if (endsWith(text, ".local.")) text.resize(text.size() - 7);
  if (endsWith(text, ".local")) text.resize(text.size() - 6);
  std::string key;
  for (char32_t c : Text::scalars(text))
    if (Text::isLetterMarkOrNumber(c)) Text::appendUtf8(key, c);
  return key;
}

BoundedMemo<std::string, UUID>& Device::deviceUUIDMemo() {
  static BoundedMemo<std::string, UUID> memo(512);
  return memo;
}

BoundedMemo<std::string, std::string>& Device::normalizedNameMemo() {
  static BoundedMemo<std::string, std::string> memo(512);
  return memo;
}

UUID Device::generateDeviceUUID(std::string_view name) {
  return deviceUUIDMemo().value(std::string(name), [](const std::string& n) { return computeDeviceUUID(n); });
}

std::string Device::normalizedName(std::string_view name) {
  return normalizedNameMemo().value(std::string(name), [](const std::string& n) { return computeNormalizedName(n); });
}

std::vector<UUID> Device::transportVariantIds(std::string_view name) {
  std::vector<UUID> ids;
  for (ConnectionType t : allConnectionTypes) ids.push_back(generateDeviceUUID(std::string(name) + "-" + std::string(rawValue(t))));
  return ids;
}

std::unordered_set<UUID> Device::identityIds(std::string_view name, std::optional<UUID> id) {
  std::unordered_set<UUID> ids;
  for (const UUID& u : transportVariantIds(name)) ids.insert(u);
  ids.insert(generateDeviceUUID(name));
  if (id) ids.insert(*id);
  return ids;
}

std::string Device::strippingLocal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view needle = ".local";
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, needle.size()) == needle) {
      i += needle.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

Device::LocalName Device::localName(std::string_view hostName,
                                    const std::vector<std::pair<std::string, NameProvider>>& fallbacks) {
  const std::string candidate = strippingLocal(hostName);
  if (!normalizedName(candidate).empty()) return {candidate, std::nullopt};
  for (const auto& [label, provider] : fallbacks) {
    if (!provider) continue;
    if (auto text = provider()) {
      std::string stripped = strippingLocal(*text);
      if (!normalizedName(stripped).empty()) return {stripped, label};
    }
  }
  return {candidate, std::string("none")};
}

Device Device::mock(std::string name, bool isHost, bool isConnected) {
  Device d;
  d.name = std::move(name);
  d.isHost = isHost;
  d.isConnected = isConnected;
  return make(std::move(d), std::string("192.168.1.100"));
}

Device Device::localhost() {
  Device d;
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  std::string name;
  if (size > 0 && size < 4096) {
    std::wstring buffer(size, L'\0');
    if (GetComputerNameExW(ComputerNameDnsHostname, buffer.data(), &size)) name = Text::utf8(std::wstring_view(buffer.data(), size));
  }
  d.name = name.empty() ? std::string("This Mac") : name;
  d.isHost = true;
  d.isConnected = true;
  return d;
}

}  // namespace Trelvani

std::size_t std::hash<Trelvani::Device>::operator()(const Trelvani::Device& d) const noexcept {
  std::size_t seed = 0;
  Trelvani::combine(seed, d.id);
  Trelvani::combine(seed, d.name);
  Trelvani::combine(seed, static_cast<int>(d.connectionType));
  for (const auto* o : {&d.ipv4Address, &d.ipv6Address, &d.serviceName, &d.serviceType, &d.serviceDomain, &d.hostName})
    Trelvani::combine(seed, *o);
  Trelvani::combine(seed, d.port);
  Trelvani::combine(seed, d.isHost);
  Trelvani::combine(seed, d.isConnected);
  Trelvani::combine(seed, d.lastSeen.time_since_epoch().count());
  return seed;
}
