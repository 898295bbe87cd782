#pragma once
// The state of a connection to another machine, the ways it can fail, and the
// role a machine plays; each with its texts for people and the log.
#include <optional>
#include <string>
#include <string_view>

#include "Trelvani/Domain/Device.h"

namespace Trelvani {

class ConnectionError {
 public:
  enum class Kind {
    wrongInterface,
    unknown,
    networkUnavailable,
    serviceNotFound,
    connectionRefused,
    connectionTimeout,
    connectionLost,
    invalidData,
    protocolError,
    accessDenied,
    awdlNotAvailable,
  };

  static ConnectionError wrongInterface(std::string interfaceName) { return {Kind::wrongInterface, std::move(interfaceName)}; }
  static ConnectionError unknown(std::string message) { return {Kind::unknown, std::move(message)}; }
  // One of the cases without payload.
  static ConnectionError of(Kind kind) { return {kind, {}}; }

  Kind kind() const { return kind_; }
  // The interface name or message; empty for the other cases.
  const std::string& detail() const { return detail_; }

  std::string shortDescription() const;
  std::string errorDescription() const;
  // German, for the user interface.
  std::string displayText() const;

  // Errors of one case are equal whatever their payload.
  bool operator==(const ConnectionError& other) const { return kind_ == other.kind_; }

 private:
  ConnectionError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

class ConnectionState {
 public:
  enum class Kind { connecting, connected, active, error, disconnected, discovering };

  static ConnectionState connecting(Device device) { return ConnectionState(Kind::connecting, std::move(device)); }
  static ConnectionState connected(Device device) { return ConnectionState(Kind::connected, std::move(device)); }
  static ConnectionState active(Device device) { return ConnectionState(Kind::active, std::move(device)); }
  static ConnectionState error(ConnectionError error) { return ConnectionState(std::move(error)); }
  static ConnectionState disconnected() { return ConnectionState(Kind::disconnected); }
  static ConnectionState discovering() { return ConnectionState(Kind::discovering); }

  Kind kind() const { return kind_; }
  // The payload of connecting, connected and active.
  const std::optional<Device>& device() const { return device_; }
  const std::optional<ConnectionError>& connectionError() const { return error_; }

  std::string statusText() const;
  std::string_view diagName() const;
  bool isConnected() const { return kind_ == Kind::connected || kind_ == Kind::active; }
  bool isActive() const { return kind_ == Kind::active; }
  bool isTerminal() const { return kind_ == Kind::error || kind_ == Kind::disconnected; }

  // Devices compare by id only; errors by their long description.
  bool operator==(const ConnectionState& other) const;

 private:
  explicit ConnectionState(Kind kind) : kind_(kind) {}
  ConnectionState(Kind kind, Device device) : kind_(kind), device_(std::move(device)) {}
  explicit ConnectionState(ConnectionError error) : kind_(Kind::error), error_(std::move(error)) {}
  Kind kind_;
  std::optional<Device> device_;
  std::optional<ConnectionError> error_;
};

enum class DeviceRole { host, client, peerToPeer, idle };

std::string_view rawValue(DeviceRole role);
std::optional<DeviceRole> deviceRoleFromRaw(std::string_view raw);
std::string_view displayName(DeviceRole role);
std::string_view icon(DeviceRole role);

}  // namespace Trelvani
