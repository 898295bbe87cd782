#pragma once
// The role this machine takes up: host, client or off. The user's last
// choice is remembered in the settings store (also the value an earlier
// version left), and each launch decides which role to restore.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

enum class ConnectionRole { host, client, off };
inline constexpr std::array<ConnectionRole, 3> allConnectionRoles = {ConnectionRole::host, ConnectionRole::client,
                                                                     ConnectionRole::off};
std::string_view rawValue(ConnectionRole role);
std::optional<ConnectionRole> connectionRoleFromRaw(std::string_view raw);

struct RoleMemory {
  static constexpr std::string_view defaultsKey = "Trelvani.role.v1";
  static constexpr std::string_view legacyAwaitsHostKey = "Trelvani.role.awaitsHost.v1";

  // Not owned; none: nothing is remembered.
  SettingsStore* defaults = nullptr;

  explicit RoleMemory(SettingsStore* store) : defaults(store) {}

  // The standard store, or none inside a test host.
  static RoleMemory live();

  std::optional<ConnectionRole> chosen() const;
  void choose(ConnectionRole role) const;
};

struct RoleRestore {
  struct Decision {
    ConnectionRole role = ConnectionRole::off;
    std::string reason;
    bool opensWindow = false;
    bool resumesHost = false;
    bool operator==(const Decision&) const = default;
  };

  static Decision decide(std::optional<ConnectionRole> chosen, bool explicitHostFlags, bool restoreEnabled,
                         bool isTestMode = false);
  // decide() for this process's launch options and remembered role.
  static Decision forThisLaunch();
};

}  // namespace Trelvani
