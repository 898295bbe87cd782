#pragma once
// One packet of the control stream or of an opened datagram: a 16-byte header
// ("TQ", version, type, payload length, reserved, timestamp; big-endian)
// followed by the payload.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Protocol/PacketError.h"

namespace Trelvani {

struct EventPacket {
  using Bytes = std::vector<std::uint8_t>;
  using ByteView = std::span<const std::uint8_t>;

  std::uint8_t eventType = 0;
  std::uint64_t timestamp = 0;
  Bytes payload;

  static constexpr std::uint16_t magicNumber = 0x5451;  // "TQ"
  static constexpr std::uint8_t version = 3;
  static constexpr std::size_t headerSize = 16;
  // The largest payload the stream framer accepts: one full clipboard chunk.
  static constexpr std::size_t maxPayloadSize = 4118;
  // The width of the length field.
  static constexpr std::size_t maxEncodablePayload = 0xFFFF;

  // Reserved type-code ranges (closed).
  struct Range {
    std::uint8_t first, last;
    constexpr bool contains(std::uint8_t t) const { return t >= first && t <= last; }
  };
  static constexpr Range mouseYieldRange{0x60, 0x6F};
  static constexpr Range fleetUpdateRange{0x70, 0x7F};
  static constexpr Range fleetWakeRange{0x80, 0x8F};
  static constexpr Range ruckelRange{0x90, 0x9F};

  // Header and payload as one buffer, exactly 16 + L bytes. A payload longer
  // than the length field can express is never cut: it throws
  // PacketError::invalidPayloadSize.
  Bytes serialize() const;
  // Parses the packet that starts at the first byte; bytes after it are
  // ignored. Throws PacketError.
  static EventPacket deserialize(ByteView bytes);
  // The same into `out`, whose payload keeps its memory where it is large
  // enough. Throws PacketError and leaves `out` as it was.
  static void deserializeInto(ByteView bytes, EventPacket& out);

  // The one receive rule for datagrams: the kinds a client takes from the
  // sealed UDP channel (pointer moves and drags). Its UDP end and its session
  // both apply it; everything else must come over the stream.
  static constexpr bool takenFromDatagram(std::uint8_t type) { return type == 0x01 || type == 0x04; }

  // The type table's stream-only column: kinds a sender must never put in a
  // datagram. A receiver does not widen takenFromDatagram by it.
  static constexpr bool isTCPOnly(std::uint8_t type) {
    return type == 0x15 || type == 0x16 || (type >= 0x31 && type <= 0x3F) || type == 0x46 ||
           (type >= 0x50 && type <= 0x9F);
  }

  friend bool operator==(const EventPacket&, const EventPacket&) = default;
};

// {"eventType": n, "timestamp": n, "payload": base64}. Reading throws
// DecodingError.
nlohmann::json toJson(const EventPacket& packet);
EventPacket eventPacketFromJson(const nlohmann::json& json);

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::EventPacket> {
  std::size_t operator()(const Trelvani::EventPacket& p) const noexcept;
};
