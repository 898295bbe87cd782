/*
 * Encodes and decodes the clear header of a sealed datagram and builds the nonce for its
 * encryption. Header and nonce hold epoch and counter in the same byte order, but the direction
 * goes into the nonce alone, so the receiver must supply it from its own role.
 */
#include "Trelvani/Network/UDPAEAD.h"

namespace Trelvani::UDPAEAD {

std::optional<Subtype> subtypeFromWire(std::uint8_t byte) {
  if (byte >= 1 && byte <= 3) return static_cast<Subtype>(byte);
  return std::nullopt;
}

std::optional<Direction> directionFromRaw(std::uint8_t raw) {
  if (raw == 1 || raw == 2) return static_cast<Direction>(raw);
  return std::nullopt;
}

std::string_view label(Direction direction) {
  return direction == Direction::initiatorToResponder ? "c2s" : "s2c";
}

std::optional<Header> Header::parse(std::span<const std::uint8_t> frame) {
  // Must come first, since the indexing below relies on it; 27 bytes is a frame with an empty
  // payload.
  if (frame.size() < overhead || frame.size() > maxFrame) return std::nullopt;
  if (frame[0] != marker) return std::nullopt;
  const auto subtype = subtypeFromWire(frame[1]);
  if (!subtype) return std::nullopt;
  Header header;
  header.subtype = *subtype;
  header.epoch = frame[2];
  // Most significant byte first: final bytes 01 02 after six zeros give 258.
  for (std::size_t i = 3; i < headerSize; ++i) header.counter = (header.counter << 8) | frame[i];
  return header;
}

bool Header::write(std::span<std::uint8_t> out) const {
  if (out.size() < headerSize) return false;
  out[0] = marker;
  out[1] = static_cast<std::uint8_t>(subtype);
  out[2] = epoch;
  for (std::size_t i = 0; i < 8; ++i) out[3 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  return true;
}

Nonce nonce(Direction direction, std::uint8_t epoch, std::uint64_t counter) {
  // Zeroing leaves bytes 10 and 11 at zero.
  Nonce n{};
  n[0] = static_cast<std::uint8_t>(direction);
  n[1] = epoch;
  for (std::size_t i = 0; i < 8; ++i) n[2 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  return n;
}

}  // namespace Trelvani::UDPAEAD
