/*
 * Packs several input events into one payload to be sent as a single packet. fromEvents encodes
 * each event with its ordinary single-packet encoder and keeps only the type and payload;
 * serialize then lays them out behind a shared base time.
 */
#include "Trelvani/Protocol/EventBatch.h"

#include "Trelvani/Protocol/InputEventCodec.h"

namespace Trelvani {

EventBatch EventBatch::fromEvents(const std::vector<std::pair<InputEvent, std::uint16_t>>& events,
                                  std::uint64_t baseTimestamp) {
  // The count is written as one byte, so 255 is the most it can hold.
  if (events.empty() || events.size() > maxEventsPerBatch) throw PacketError(PacketError::invalidPayload);
  EventBatch batch;
  batch.baseTimestamp = baseTimestamp;
  // Only the low 16 bits are kept: 70000 becomes 4464.
  batch.baseTimestampMs = static_cast<std::uint16_t>(baseTimestamp & 0xFFFF);
  batch.events.reserve(events.size());
  for (const auto& [event, offset] : events) {
    auto packet = Trelvani::toEventPacket(event);
    batch.events.push_back({packet.eventType, offset, std::move(packet.payload)});
  }
  return batch;
}

std::vector<std::uint8_t> EventBatch::serialize() const {
  // Three bytes for the count and the 16-bit base time.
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

}  // namespace Trelvani
