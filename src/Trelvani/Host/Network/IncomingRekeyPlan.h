#pragma once
// The move of everything the host keeps under one device id to another, when
// an incoming connection turns out to belong to another table entry: one pure
// step over copies of the tables; the caller applies the result.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Domain/ConnectionState.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Host/Network/PeerReachability.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

struct IncomingRekeyPlan {
  struct Tables {
    std::map<UUID, std::uint64_t> handshakeSlots;
    std::map<UUID, Crypto::Bytes> refusedPairingPins;
    std::vector<Device> connectedDevices;
    std::vector<Device> discoveredDevices;
    std::optional<Device> masterDevice;
    PeerReachabilityTable reachability;
    bool operator==(const Tables&) const = default;
  };

  struct Input {
    Device old;
    Device target;
    std::string matchedName;
    std::string liveName;
    std::optional<std::string> sourceIP;
    bool managerConnected = false;
    bool bound = false;
    bool focusHeld = false;
    bool roleIsClient = false;
    std::string oldMac;
    std::string newMac;
    Date now{};
  };

  enum class Rebind { none, rebuild, skippedActive };

  struct Result {
    Tables tables;
    Device device;
    Rebind rebind = Rebind::none;
    bool reachabilityChanged = false;
    void adoptName(const std::string& name, const UUID& forId);
  };

  struct OccupantVerdict {
    enum class Kind { blocked, none, evict };
    Kind kind = Kind::none;
    std::string occupant;  // blocked: the occupant's status line
    bool operator==(const OccupantVerdict&) const = default;
  };

  static Result plan(const Input& input, Tables tables);
  static std::string finalName(const std::string& target, const std::string& live, const std::string& matched);
  static OccupantVerdict occupantVerdict(const std::optional<ConnectionState>& state);
};

}  // namespace Trelvani
