/*
 * Collects this machine's numeric addresses and tests whether a device id was derived from one of
 * its names or addresses. isSelf() works forwards: it spells out the candidates, joins each to the
 * connection suffixes, derives an id and compares. It does not read the interfaces itself; the
 * caller passes the addresses in.
 */
#include "Trelvani/Focus/PeerIdentity.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Domain/Device.h"

namespace Trelvani::PeerIdentity {
namespace {

constexpr std::array<std::string_view, 3> connectionSuffixes{"lan", "awdl", "bluetooth"};

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool skipped(std::string_view name) {
  if (name == "lo0") return true;
  if (name.starts_with("vmenet")) return true;
  // The length test keeps "bridge0" to "bridge9" and skips longer names such as "bridge100".
  return name.starts_with("bridge") && name.size() >= 8;
}

}  // namespace

std::vector<std::string> localAddresses() {
  std::vector<std::string> result;
  Compat::ifaddrs* list = nullptr;
  if (Compat::getifaddrs(&list) != 0) return result;
  for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    if (skipped(entry->ifa_name)) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    std::array<char, 1025> host{};
    const auto length = static_cast<socklen_t>(family == AF_INET6 ? Compat::sin6_len : Compat::sin_len);
    if (Compat::getnameinfo(entry->ifa_addr, length, host.data(), static_cast<std::int32_t>(host.size()), nullptr,
                            0, NI_NUMERICHOST) != 0) {
      continue;
    }
    std::string text(host.data());
    // The zone is cut before the duplicate test, so a link-local address found on two interfaces
    // is listed once.
    if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    if (text.empty() || std::find(result.begin(), result.end(), text) != result.end()) continue;
    result.push_back(std::move(text));
  }
  // Entries are skipped with continue, never by returning, so the list is freed here after its
  // last use.
  Compat::freeifaddrs(list);
  return result;
}

bool isSelf(const UUID& target, const UUID& deviceId, const std::string& hostname,
            const std::vector<std::string>& ownAddresses, const std::vector<std::string>& additionalNames) {
  if (target == deviceId) return true;
  std::vector<std::string> candidates;
  auto addName = [&](const std::string& name) {
    candidates.push_back(name);
    std::string base = endsWith(name, ".local.") ? name.substr(0, name.size() - 1) : name;
    if (base != name) candidates.push_back(base);
    // Adds the other spelling: "mac.local." yields itself, "mac.local" and "mac", while "mac"
    // yields itself and "mac.local".
    candidates.push_back(endsWith(base, ".local") ? base.substr(0, base.size() - 6) : base + ".local");
  };
  addName(hostname);
  for (const auto& n : additionalNames) addName(n);
  candidates.insert(candidates.end(), ownAddresses.begin(), ownAddresses.end());
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    for (const auto suffix : connectionSuffixes) {
      if (Device::generateDeviceUUID(candidate + "-" + std::string(suffix)) == target) return true;
    }
  }
  return false;
}

}  // namespace Trelvani::PeerIdentity
