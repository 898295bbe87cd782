/*
 * Writes and parses the binary packet frame, and offers a JSON form and a hash for the same
 * record. Parsing checks size, magic number, version and length in that order before it touches
 * the result, so the first failed check decides the error.
 */
#include "Trelvani/Protocol/EventPacket.h"

#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/Base64.h"
#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/JsonFields.h"

namespace Trelvani {

std::string_view PacketError::errorDescription() const noexcept {
  switch (code) {
    case invalidPacketSize: return "Packet size is too small";
    case invalidMagicNumber: return "Invalid magic number in packet header";
    case unsupportedVersion: return "Unsupported protocol version";
    case invalidPayloadSize: return "Payload size mismatch";
    case invalidPayload: return "Invalid payload data";
    case unknownEventType: return "Unknown event type";
  }
  // Reached only if code holds a value outside the listed ones.
  return "Invalid payload data";
}

EventPacket::Bytes EventPacket::serialize() const {
  if (payload.size() > maxEncodablePayload) throw PacketError(PacketError::invalidPayloadSize);
  Bytes out;
  out.reserve(headerSize + payload.size());
  Wire::putU16BE(out, magicNumber);
  Wire::putU8(out, version);
  Wire::putU8(out, eventType);
  Wire::putU16BE(out, static_cast<std::uint16_t>(payload.size()));
  // The reserved field at offset 6 is written as zero and not examined when parsing.
  Wire::putU16BE(out, 0);
  Wire::putU64BE(out, timestamp);
  Wire::putBytes(out, payload);
  return out;
}

EventPacket EventPacket::deserialize(ByteView bytes) {
  EventPacket p;
  deserializeInto(bytes, p);
  return p;
}

void EventPacket::deserializeInto(ByteView bytes, EventPacket& out) {
  if (bytes.size() < headerSize) throw PacketError(PacketError::invalidPacketSize);
  if (Wire::u16BE(bytes, 0) != magicNumber) throw PacketError(PacketError::invalidMagicNumber);
  if (bytes[2] != version) throw PacketError(PacketError::unsupportedVersion);
  const std::size_t length = Wire::u16BE(bytes, 4);
  // More bytes than needed are accepted. A length of 10 needs at least 26 bytes in all.
  if (bytes.size() < headerSize + length) throw PacketError(PacketError::invalidPayloadSize);
  // The payload is assigned first because it may need memory and throw; the type and timestamp
  // follow once nothing can fail.
  out.payload.assign(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(headerSize + length));
  out.eventType = bytes[3];
  out.timestamp = Wire::u64BE(bytes, 8);
}

// The keyed form's fields, in reading order.
constexpr auto packetFields = [](auto& f, auto& p) {
  f.required("eventType", p.eventType);
  f.required("timestamp", p.timestamp);
  f.required("payload", p.payload, Json::base64);
};

nlohmann::json toJson(const EventPacket& packet) { return Json::write(packet, packetFields); }

EventPacket eventPacketFromJson(const nlohmann::json& json) {
  return Json::read<EventPacket>(json, "EventPacket", packetFields);
}

}  // namespace Trelvani

// Mixes the same three fields that equality compares, so equal packets hash alike. The cost grows
// with the payload, as each of its bytes is mixed in.
std::size_t std::hash<Trelvani::EventPacket>::operator()(const Trelvani::EventPacket& p) const noexcept {
  std::size_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(p.eventType);
  mix(p.timestamp);
  for (auto b : p.payload) mix(b);
  return h;
}
