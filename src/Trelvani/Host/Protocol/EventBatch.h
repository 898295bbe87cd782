#pragma once
// Up to 255 input events in the payload of one stream packet of type 0x20:
// per event its type code, a 16-bit millisecond offset from the batch's base
// time and its single packet's payload. Big-endian.
#include <cstdint>
#include <span>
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

  // The payload. A batch of more than 255 events cannot be counted in one
  // byte: it throws PacketError::invalidPayload instead of wrapping the count.
  std::vector<std::uint8_t> serialize() const;
  EventPacket toEventPacket() const { return EventPacket{eventTypeID, baseTimestamp, serialize()}; }

  // Reads a payload; `baseTimestamp` is the packet header's timestamp. Throws
  // PacketError::invalidPayload for a short or cut payload and
  // PacketError::unknownEventType for a sub-event kind of no fixed length.
  // Bytes after the last announced sub-event are ignored.
  static EventBatch deserialize(std::span<const std::uint8_t> payload, std::uint64_t baseTimestamp);

  // The events with their absolute times (base time plus offset), all or
  // nothing: the first decoding error is thrown. A time beyond the 64-bit
  // range throws PacketError::invalidPayload instead of wrapping.
  std::vector<InputEvent> toInputEvents() const;

  // The payload length of a sub-event kind that may travel in a batch.
  static std::optional<std::size_t> payloadLength(std::uint8_t eventType);

  bool operator==(const EventBatch&) const = default;
};

inline bool isBatch(const EventPacket& packet) { return packet.eventType == EventBatch::eventTypeID; }
// PacketError::unknownEventType for a packet of another type.
EventBatch toBatch(const EventPacket& packet);

}  // namespace Trelvani
