/*
 * Packs input events into one batch payload and takes them apart again. On the way out
 * fromEvents() encodes each event as its single packet and keeps the type and payload, and
 * serialize() writes them behind a three-byte header. On the way in toBatch() checks the packet
 * type, deserialize() cuts the payload by the lengths in payloadLength(), and toInputEvents()
 * decodes the pieces. Failures are thrown as PacketError, so no partly read batch reaches the
 * caller.
 */
#include "Trelvani/Host/Protocol/EventBatch.h"

#include <limits>

#include "Trelvani/Protocol/InputEventCodec.h"

namespace Trelvani {

EventBatch EventBatch::fromEvents(const std::vector<std::pair<InputEvent, std::uint16_t>>& events,
                                  std::uint64_t baseTimestamp) {
  if (events.empty() || events.size() > maxEventsPerBatch) throw PacketError(PacketError::invalidPayload);
  EventBatch batch;
  batch.baseTimestamp = baseTimestamp;
  // Just the low 16 bits of the base time: 65541 becomes 5. Absolute times are worked out from the
  // full baseTimestamp, not from this field.
  batch.baseTimestampMs = static_cast<std::uint16_t>(baseTimestamp & 0xFFFF);
  batch.events.reserve(events.size());
  for (const auto& [event, offset] : events) {
    auto packet = Trelvani::toEventPacket(event);
    // The single packet's own timestamp is dropped; the caller's offset takes its place.
    batch.events.push_back({packet.eventType, offset, std::move(packet.payload)});
  }
  return batch;
}

std::vector<std::uint8_t> EventBatch::serialize() const {
  if (events.size() > maxEventsPerBatch) throw PacketError(PacketError::invalidPayload);
  // Three header bytes, then three more per event besides its payload: one mouse move makes 3 + 3
  // + 8 = 14 bytes.
  std::size_t size = 3;
  for (const auto& e : events) size += e.serializedSize();
  std::vector<std::uint8_t> out;
  out.reserve(size);
  out.push_back(static_cast<std::uint8_t>(events.size()));
  out.push_back(static_cast<std::uint8_t>(baseTimestampMs >> 8));
  out.push_back(static_cast<std::uint8_t>(baseTimestampMs));
  for (const auto& e : events) {
    out.push_back(e.eventType);
    out.push_back(static_cast<std::uint8_t>(e.timeDeltaMs >> 8));
    out.push_back(static_cast<std::uint8_t>(e.timeDeltaMs));
    out.insert(out.end(), e.payload.begin(), e.payload.end());
  }
  return out;
}

// Sub-events carry no length on the wire, so this table must match what the single-packet encoder
// writes. A wrong entry would shift the start of the events that follow.
std::optional<std::size_t> EventBatch::payloadLength(std::uint8_t eventType) {
  switch (eventType) {
    case TypeCode::mouseMove: return 8;
    case TypeCode::mouseDown:
    case TypeCode::mouseUp:
    case TypeCode::mouseDrag: return 9;
    case TypeCode::scroll: return 4;
    case TypeCode::keyDown:
    case TypeCode::keyUp: return 6;
    case TypeCode::flagsChanged: return 4;
    case TypeCode::transferFocus: return 5;
    case TypeCode::ping:
    case TypeCode::pong: return 0;
    default: return std::nullopt;
  }
}

EventBatch EventBatch::deserialize(std::span<const std::uint8_t> payload, std::uint64_t baseTimestamp) {
  if (payload.size() < 3) throw PacketError(PacketError::invalidPayload);
  EventBatch batch;
  batch.baseTimestamp = baseTimestamp;
  // High byte first: 0x01 and 0x2C give 300.
  batch.baseTimestampMs = static_cast<std::uint16_t>((payload[1] << 8) | payload[2]);
  const std::size_t count = payload[0];
  batch.events.reserve(count);
  std::size_t at = 3;
  for (std::size_t i = 0; i < count; ++i) {
    // The first test keeps the unsigned subtraction from wrapping round to a huge remainder.
    if (at >= payload.size() || payload.size() - at < 3) throw PacketError(PacketError::invalidPayload);
    const std::uint8_t type = payload[at];
    const auto n = payloadLength(type);
    // Without a known length the start of the next event cannot be found, so the whole batch is
    // refused.
    if (!n) throw PacketError(PacketError::unknownEventType);
    if (payload.size() - at < 3 + *n) throw PacketError(PacketError::invalidPayload);
    SubEvent e;
    e.eventType = type;
    e.timeDeltaMs = static_cast<std::uint16_t>((payload[at + 1] << 8) | payload[at + 2]);
    e.payload.assign(payload.begin() + static_cast<std::ptrdiff_t>(at + 3),
                     payload.begin() + static_cast<std::ptrdiff_t>(at + 3 + *n));
    batch.events.push_back(std::move(e));
    at += 3 + *n;
  }
  return batch;
}

std::vector<InputEvent> EventBatch::toInputEvents() const {
  std::vector<InputEvent> out;
  out.reserve(events.size());
  for (const auto& e : events) {
    // The offset is subtracted from the maximum because adding it first could wrap before the
    // comparison. An offset has 16 bits, so this subtraction cannot wrap.
    if (baseTimestamp > std::numeric_limits<std::uint64_t>::max() - e.timeDeltaMs)
      throw PacketError(PacketError::invalidPayload);
    out.push_back(toInputEvent(EventPacket{e.eventType, baseTimestamp + e.timeDeltaMs, e.payload}));
  }
  return out;
}

EventBatch toBatch(const EventPacket& packet) {
  if (!isBatch(packet)) throw PacketError(PacketError::unknownEventType);
  return EventBatch::deserialize(packet.payload, packet.timestamp);
}

}  // namespace Trelvani
