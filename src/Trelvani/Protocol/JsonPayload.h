#pragma once
// Packets whose payload is a compact JSON object.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani::JsonPayload {

// The packet of a JSON form. A form that cannot be encoded (a non-finite
// number) gives an empty payload, which every reader refuses. A form longer
// than the stream's payload cap would be dropped by the receiving framer: it
// is refused here with PacketError::invalidPayloadSize so that the sender can
// log it.
PacketResult<EventPacket> packet(std::uint8_t type, std::uint64_t timestamp, const nlohmann::json& form);

// The JSON object of a packet of the given type: PacketError::unknownEventType
// for another type, PacketError::invalidPayload when the payload is not a
// JSON object.
nlohmann::json object(const EventPacket& packet, std::uint8_t type);

// Runs a record reader over a JSON object; any decoding failure becomes
// PacketError::invalidPayload.
template <typename F>
auto read(const EventPacket& packet, std::uint8_t type, F&& reader) {
  const auto form = object(packet, type);
  try {
    return reader(form);
  } catch (const std::exception&) {
    throw PacketError(PacketError::invalidPayload);
  }
}

}  // namespace Trelvani::JsonPayload
