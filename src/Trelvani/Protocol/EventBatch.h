#pragma once
// Up to 255 input events in the payload of one stream packet of type 0x20:
// per event its type code, a 16-bit millisecond offset from the batch's base
// time and its single packet's payload. Big-endian.
#include <cstdint>
#include <utility>
#include <vector>

#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

struct EventBatch {
  static constexpr std::uint8_t eventTypeID = 0x20;
  static constexpr std::size_t maxEventsPerBatch = 255;

  struct SubEvent {
    std::uint8_t eventType = 0;
    std::uint16_t timeDeltaMs = 0;
    std::vector<std::uint8_t> payload;
    std::size_t serializedSize() const { return payload.size() + 3; }
    bool operator==(const SubEvent&) const = default;
  };

  std::uint64_t baseTimestamp = 0;
  std::uint16_t baseTimestampMs = 0;
  std::vector<SubEvent> events;

  // Throws PacketError::invalidPayload for no events or more than 255, and
  // passes on an event's encoding error.
  static EventBatch fromEvents(const std::vector<std::pair<InputEvent, std::uint16_t>>& events,
                               std::uint64_t baseTimestamp);

  std::vector<std::uint8_t> serialize() const;
  EventPacket toEventPacket() const { return EventPacket{eventTypeID, baseTimestamp, serialize()}; }

  bool operator==(const EventBatch&) const = default;
};

}  // namespace Trelvani
