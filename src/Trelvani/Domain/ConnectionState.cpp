/*
 * Supplies the texts for connection errors, connection states and device roles, and decides when
 * two states are equal. Errors and roles find their texts in tables indexed by the enum's numeric
 * value. States choose theirs by kind and, in statusText, add the device name or the error's short
 * text from the payload.
 */
#include "Trelvani/Domain/ConnectionState.h"

namespace Trelvani {

namespace {

struct ErrorRow {
  const char* shortText;
  const char* longText;  // for the payload cases: the text before the payload
  const char* display;
};

// The rows must stand in the order of ConnectionError::Kind: connectionTimeout has the value 5 and
// picks the sixth row. A kind added in the middle of the enum without its row shifts the texts of
// those after it, and the last kind then reads past the array.
const ErrorRow& row(ConnectionError::Kind kind) {
  static const ErrorRow rows[] = {
      {"Wrong interface", "Connection not using AWDL. Using interface: ", "falsche Netzwerkschnittstelle"},
      {"Unknown error", "Unknown error: ", "unbekannter Fehler"},
      {"Network unavailable", "Network is unavailable. Please check your connection.", "kein Netzwerk"},
      {"Service not found", "No Trelvani instances found on the network.", "kein anderer Mac gefunden"},
      {"Connection refused", "Connection was refused by the remote device.", "abgelehnt"},
      {"Timeout", "Connection timed out. The device may be offline.", "keine Antwort"},
      {"Connection lost", "Connection was lost. Attempting to reconnect...", "Verbindung abgerissen"},
      {"Invalid data", "Received invalid data from remote device.", "unverst\u00E4ndliche Daten"},
      {"Protocol error", "Protocol error occurred during communication.", "Protokollfehler"},
      {"Access denied", "Access denied by remote device.", "nicht erlaubt"},
      {"AWDL not available",
       "AWDL connection not available. The AWDL interface (awdl0) is not active. Try using LAN instead.",
       "WLAN-Direktverbindung nicht verf\u00FCgbar \u2013 ist das WLAN an?"},
  };
  return rows[static_cast<int>(kind)];
}

struct RoleRow {
  const char* raw;
  const char* displayName;
  const char* icon;
};

// Indexed like the error table, so the rows follow the order of DeviceRole.
const RoleRow& row(DeviceRole role) {
  static const RoleRow rows[] = {
      {"host", "Host (Primary)", "\U0001F5A5\uFE0F"},
      {"client", "Client (Secondary)", "\U0001F4BB"},
      {"peer-to-peer", "Peer-to-Peer", "\U0001F504"},
      {"idle", "Idle", "\u23F8\uFE0F"},
  };
  return rows[static_cast<int>(role)];
}

}  // namespace

std::string ConnectionError::shortDescription() const { return row(kind_).shortText; }

std::string ConnectionError::errorDescription() const {
  switch (kind_) {
    case Kind::wrongInterface:
      // The payload lands inside the sentence: "en0" gives "... Using interface: en0. AWDL
      // requires awdl0 ...".
      return std::string(row(kind_).longText) + detail_ + ". AWDL requires awdl0 for low-latency performance.";
    case Kind::unknown:
      return std::string(row(kind_).longText) + detail_;
    default:
      return row(kind_).longText;
  }
}

std::string ConnectionError::displayText() const { return row(kind_).display; }

// The optionals are read without a test. That holds because the factories fill device_ for
// connecting, connected and active, and error_ for error; a new kind with a payload needs the
// same.
std::string ConnectionState::statusText() const {
  switch (kind_) {
    case Kind::connecting: return "\U0001F504 Connecting to " + device_->name + "...";
    case Kind::connected: return "\U0001F7E2 Connected to " + device_->name;
    case Kind::active: return "\U0001F7E2 Active on " + device_->name;
    case Kind::error: return "\U0001F534 Error: " + error_->shortDescription();
    case Kind::disconnected: return "\u26AA\uFE0F Disconnected";
    case Kind::discovering: return "\U0001F50D Discovering...";
  }
  return {};
}

std::string_view ConnectionState::diagName() const {
  switch (kind_) {
    case Kind::connecting: return "connecting";
    case Kind::connected: return "connected";
    case Kind::active: return "active";
    case Kind::error: return "error";
    case Kind::disconnected: return "disconnected";
    case Kind::discovering: return "discovering";
  }
  return {};
}

// Equal kinds come first because they ensure that both sides hold the payload read below. A
// renamed device with the same id leaves the state equal. Two unknown errors with different
// messages make different states, although ConnectionError's own comparison calls them equal.
bool ConnectionState::operator==(const ConnectionState& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::connecting:
    case Kind::connected:
    case Kind::active: return device_->id == other.device_->id;
    case Kind::error: return error_->errorDescription() == other.error_->errorDescription();
    default: return true;
  }
}

std::string_view rawValue(DeviceRole role) { return row(role).raw; }
std::string_view displayName(DeviceRole role) { return row(role).displayName; }
std::string_view icon(DeviceRole role) { return row(role).icon; }

std::optional<DeviceRole> deviceRoleFromRaw(std::string_view raw) {
  // A new role must be added to this list too, or its raw text reads back as none. The match is
  // exact, including case and hyphens.
  for (DeviceRole r : {DeviceRole::host, DeviceRole::client, DeviceRole::peerToPeer, DeviceRole::idle})
    if (rawValue(r) == raw) return r;
  return std::nullopt;
}

}  // namespace Trelvani
