#pragma once
// The notice that the user is back after a long idle period (0x80, JSON), so
// that the other machines of the fleet wake. The writer never fails (a form
// that cannot be encoded gives an empty payload); the reader throws
// PacketError::unknownEventType for another type and
// PacketError::invalidPayload for a payload that does not decode.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

inline constexpr std::uint8_t fleetWakeType = 0x80;

struct FleetWakeMessage {
  std::string why;
  std::int64_t idleS = 0;
  std::uint64_t timestamp = 0;
  friend bool operator==(const FleetWakeMessage&, const FleetWakeMessage&) = default;
};

EventPacket toEventPacket(const FleetWakeMessage& m);
FleetWakeMessage toFleetWakeMessage(const EventPacket& p);

nlohmann::json toJson(const FleetWakeMessage& m);
template <> FleetWakeMessage fromJson<FleetWakeMessage>(const nlohmann::json&);

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::FleetWakeMessage> {
  std::size_t operator()(const Trelvani::FleetWakeMessage& m) const noexcept {
    std::size_t h = std::hash<std::string>()(m.why);
    h ^= std::hash<std::int64_t>()(m.idleS) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>()(m.timestamp) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
};
