/*
 * Writes a JSON form into a packet's payload bytes and takes it back out, checking the type code
 * before the text.
 */
#include "Trelvani/Protocol/JsonPayload.h"

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/JsonFields.h"

namespace Trelvani::JsonPayload {

PacketResult<EventPacket> packet(std::uint8_t type, std::uint64_t timestamp, const nlohmann::json& form) {
  EventPacket p{type, timestamp, {}};
  // When encoding fails the payload stays empty, and `object` refuses it because empty text is no
  // JSON.
  if (auto text = Json::encode(form)) {
    if (text->size() > EventPacket::maxPayloadSize) return PacketError(PacketError::invalidPayloadSize);
    p.payload.assign(text->begin(), text->end());
  }
  return p;
}

nlohmann::json object(const EventPacket& packet, std::uint8_t type) {
  if (packet.eventType != type) throw PacketError(PacketError::unknownEventType);
  // The `false` turns off parse exceptions, so bad text comes back as a discarded value.
  nlohmann::json form = nlohmann::json::parse(Wire::textView(packet.payload), nullptr, false);
  if (form.is_discarded() || !form.is_object()) throw PacketError(PacketError::invalidPayload);
  return form;
}

}  // namespace Trelvani::JsonPayload
