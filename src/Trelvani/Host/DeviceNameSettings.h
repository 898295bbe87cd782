#pragma once
// The names the host shows for the Macs of its fleet: custom names the user
// gave, which Mac stands behind each device id, and the last spelling of each
// Mac's hostname, kept in the per-user settings store. A Mac is known by its
// Mac key (the normalised hostname); an empty key is no Mac.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

class DeviceNameSettings {
 public:
  static constexpr const char* namesKey = "TrelvaniDeviceDisplayNames";
  static constexpr const char* identitiesKey = "TrelvaniDeviceIdentities";
  static constexpr const char* hostnamesKey = "TrelvaniDeviceHostnames";
  static constexpr const char* didChange = "TrelvaniDeviceNamesDidChange";
  static constexpr std::size_t maxLength = 40;

  // Over the process's standard per-user store, built on first use.
  static DeviceNameSettings& shared();
  explicit DeviceNameSettings(SettingsStore& defaults);

  static std::string macKey(std::string_view hostname);
  static std::optional<std::string> sanitize(std::string_view name);
  static bool isAddressLiteral(std::string_view text);
  static std::string storedSpelling(std::string_view hostname);

  std::optional<std::string> customName(std::string_view hostname);
  std::optional<std::string> customNameForDeviceId(std::string_view deviceId);
  std::string displayName(std::string_view hostname);
  std::string displayName(const Device& device);
  std::string displayNameForDeviceId(std::string_view deviceId, std::string_view fallback);
  std::string autoName(std::string_view hostname);
  std::optional<std::string> lastKnownHostname(std::string_view deviceId);
  std::vector<std::string> deviceIds(std::string_view hostname);
  std::optional<std::string> macKeyForDeviceId(std::string_view deviceId);
  std::map<std::string, std::string> allNames();

  void setName(const std::optional<std::string>& name, std::string_view hostname);
  void remember(std::string_view deviceId, std::string_view hostname);
  void remember(const Device& device);
  void rememberIncludingDerivedId(const Device& device);

 private:
  using Map = std::map<std::string, std::string>;
  enum class Which { names, identities, hostnames };
  // Writes the current copy of a map. Writers take turns, and each copies
  // the map only once it is its turn, so the last write holds the newest map.
  void persist(Which which);

  SettingsStore& defaults_;
  std::mutex lock_;
  std::mutex writeLock_;
  Map names_;
  Map identities_;
  Map hostnames_;
};

}  // namespace Trelvani
