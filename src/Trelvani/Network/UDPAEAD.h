#pragma once
// The sealed event datagram: an 11-byte clear header, the ChaCha20-Poly1305
// ciphertext of the payload and the 16-byte tag.
//
//   0      1        2      3..10          11..11+N-1   11+N..11+N+15
//   0xE0   subtype  epoch  counter (BE)   ciphertext   tag
//
// The header bytes are the additional authenticated data. The nonce is
// direction, epoch, counter (BE) and two zero bytes, so that each direction
// has its own nonce space under its own key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "Trelvani/Protocol/ProtocolLabels.h"

namespace Trelvani::UDPAEAD {

inline constexpr std::uint8_t marker = 0xE0;
inline constexpr std::size_t headerSize = 11;
inline constexpr std::size_t tagSize = 16;
inline constexpr std::size_t overhead = headerSize + tagSize;
inline constexpr std::size_t maxPlaintext = 1173;
inline constexpr std::size_t maxFrame = maxPlaintext + overhead;
inline constexpr std::string_view exporterLabel = ProtocolLabels::udpExporter;
inline constexpr std::size_t exporterLength = 32;
inline constexpr std::string_view hkdfSalt = ProtocolLabels::udpHKDFSalt;
inline constexpr std::size_t nonceSize = 12;
static_assert(maxFrame == 1200 && exporterLabel.size() == 24 && hkdfSalt.size() == 20);

enum class Subtype : std::uint8_t { event = 1, echoRequest = 2, echoResponse = 3 };
std::optional<Subtype> subtypeFromWire(std::uint8_t byte);

enum class Direction : std::uint8_t { initiatorToResponder = 1, responderToInitiator = 2 };
std::optional<Direction> directionFromRaw(std::uint8_t raw);
// "c2s" and "s2c". The host is the initiator, the client the responder.
std::string_view label(Direction direction);
inline Direction sending(bool isInitiator) {
  return isInitiator ? Direction::initiatorToResponder : Direction::responderToInitiator;
}
inline Direction receiving(bool isInitiator) { return sending(!isInitiator); }

struct Header {
  Subtype subtype = Subtype::event;
  std::uint8_t epoch = 0;
  std::uint64_t counter = 0;

  // Reads the header of a whole frame without copying it. Nothing for a frame
  // outside 27 to 1200 bytes, a first byte other than 0xE0 or an unknown
  // subtype; any epoch is accepted.
  static std::optional<Header> parse(std::span<const std::uint8_t> frame);
  // Writes the 11 header bytes; false (nothing written) when `out` is shorter.
  bool write(std::span<std::uint8_t> out) const;

  bool operator==(const Header&) const = default;
};

using Nonce = std::array<std::uint8_t, nonceSize>;
Nonce nonce(Direction direction, std::uint8_t epoch, std::uint64_t counter);

}  // namespace Trelvani::UDPAEAD
