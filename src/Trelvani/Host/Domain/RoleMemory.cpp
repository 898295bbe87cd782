/*
 * Maps each role to a fixed text and back, keeps the chosen one under a settings key, and works
 * out the role for a launch. forThisLaunch() reads the store through chosen() and hands the result
 * with the launch options to decide(), which depends on its arguments alone. choose() writes the
 * same text that connectionRoleFromRaw() looks up, so changing a string in rawValue() makes
 * choices already stored unreadable.
 */
#include "Trelvani/Host/Domain/RoleMemory.h"

#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Host/Domain/HostSettingsStore.h"
#include "Trelvani/LaunchOptions.h"

namespace Trelvani {

std::string_view rawValue(ConnectionRole role) {
  switch (role) {
    case ConnectionRole::host: return "host";
    case ConnectionRole::client: return "client";
    case ConnectionRole::off: return "off";
  }
  return "off";
}

std::optional<ConnectionRole> connectionRoleFromRaw(std::string_view raw) {
  for (auto r : allConnectionRoles)
    if (rawValue(r) == raw) return r;
  return std::nullopt;
}

RoleMemory RoleMemory::live() {
  if (TestHostEnvironment::isRunningTests()) return RoleMemory(nullptr);
  return RoleMemory(&standardHostSettingsStore());
}

std::optional<ConnectionRole> RoleMemory::chosen() const {
  if (!defaults) return std::nullopt;
  // A stored text that matches no role does not end the search; the older flag is still consulted.
  if (auto stored = defaults->data(defaultsKey)) {
    if (auto role = connectionRoleFromRaw(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size())))
      return role;
  }
  // The earlier version stored a flag: one byte, 1 for true.
  const auto legacy = defaults->data(legacyAwaitsHostKey);
  if (legacy && legacy->size() == 1 && (*legacy)[0] == 1) return ConnectionRole::client;
  return std::nullopt;
}

void RoleMemory::choose(ConnectionRole role) const {
  if (!defaults) return;
  const auto text = rawValue(role);
  defaults->setData(defaultsKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The old flag goes once a choice is stored, so it cannot speak for the user later if the new
  // value is missing or unreadable.
  defaults->remove(legacyAwaitsHostKey);
}

RoleRestore::Decision RoleRestore::decide(std::optional<ConnectionRole> chosen, bool explicitHostFlags,
                                          bool restoreEnabled, bool isTestMode) {
  // The order of these checks is the precedence: explicit flags give host even when restoring is
  // disabled or in test mode.
  if (explicitHostFlags) return {ConnectionRole::host, "flags", false, false};
  if (!restoreEnabled) return {ConnectionRole::client, "disabled", false, false};
  if (isTestMode) return {ConnectionRole::client, "test-mode", false, false};
  // Nothing remembered opens the window, while a remembered off ends in the same role without
  // opening it.
  if (!chosen) return {ConnectionRole::off, "unset", true, false};
  switch (*chosen) {
    case ConnectionRole::host: return {ConnectionRole::host, "host", false, true};
    case ConnectionRole::client: return {ConnectionRole::client, "client", false, false};
    case ConnectionRole::off: break;
  }
  return {ConnectionRole::off, "off", false, false};
}

RoleRestore::Decision RoleRestore::forThisLaunch() {
  const auto options = LaunchOptions::current();
  return decide(RoleMemory::live().chosen(), options.connectAWDL || !options.connectWired.empty(),
                options.restoreRole, options.isTestMode);
}

}  // namespace Trelvani
