/*
 * Cuts a byte stream into whole packets, whatever the chunks it arrives in. `append` adds bytes at
 * the back, and `nextPacket` is to be called until it returns nothing. `start_` marks how far the
 * front is consumed, so taking a packet moves an offset rather than the remaining bytes.
 */
#include "Trelvani/Protocol/PacketFramer.h"

#include <algorithm>

#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

namespace {
constexpr std::uint8_t kMagic0 = 0x54, kMagic1 = 0x51;
}

PacketFramer::PacketFramer(std::size_t initialCapacity) {
  if (initialCapacity >= 1) buffer_.reserve(initialCapacity);
}

void PacketFramer::append(std::span<const std::uint8_t> bytes) {
  // Compact before growing: the consumed front is reused instead of growing
  // the buffer without end.
  if (start_ > 0 && (start_ == buffer_.size() || start_ >= buffer_.size() / 2)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void PacketFramer::consume(std::size_t n) {
  start_ += n;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
}

bool PacketFramer::resync() {
  const auto view = buffer();
  std::size_t p = 0;
  for (; p < view.size(); ++p) {
    // A first magic byte at the very end is kept, since its partner may arrive with the next
    // `append`.
    if (view[p] == kMagic0 && (p + 1 == view.size() || view[p + 1] == kMagic1)) break;
  }
  if (p >= 1) {
    consume(p);
    droppedByteCount_ += p;
    ++resyncCount_;
  }
  return bufferedByteCount() >= EventPacket::headerSize;
}

std::optional<PacketFramer::Bytes> PacketFramer::nextPacket() {
  if (bufferedByteCount() < EventPacket::headerSize) return std::nullopt;
  for (;;) {
    const auto view = buffer();
    if (view[0] == kMagic0 && view[1] == kMagic1) {
      // The length is big-endian: 0x01 0x2C gives 300.
      const std::size_t length = (static_cast<std::size_t>(view[4]) << 8) | view[5];
      if (length <= EventPacket::maxPayloadSize) {
        const std::size_t total = EventPacket::headerSize + length;
        if (view.size() < total) return std::nullopt;
        Bytes packet(view.begin(), view.begin() + static_cast<std::ptrdiff_t>(total));
        consume(total);
        return packet;
      }
      // A length over the cap is treated as a chance match of the magic bytes. Skipping one byte
      // keeps `resync` from stopping at the same place again.
      consume(1);
      ++droppedByteCount_;
      if (!resync()) return std::nullopt;
    } else if (!resync()) {
      return std::nullopt;
    }
  }
}

// The drop and resync counters keep their values.
void PacketFramer::reset() {
  buffer_.clear();
  start_ = 0;
}

}  // namespace Trelvani
