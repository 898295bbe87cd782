#pragma once
// Cuts stream packets out of the bytes of one connection. Garbage in front of
// a packet, and a header announcing more than the payload cap, are discarded
// and counted; the framer re-synchronises on the next "TQ".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Trelvani {

class PacketFramer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit PacketFramer(std::size_t initialCapacity = 512);

  void append(std::span<const std::uint8_t> bytes);
  // The next complete packet (header and payload) as its own buffer, or
  // nothing while none is complete. Pass it to EventPacket::deserialize.
  std::optional<Bytes> nextPacket();
  // Empties the buffer; the counters keep their values.
  void reset();

  std::span<const std::uint8_t> buffer() const { return {buffer_.data() + start_, buffer_.size() - start_}; }
  std::size_t bufferedByteCount() const { return buffer_.size() - start_; }
  std::size_t resyncCount() const { return resyncCount_; }
  std::size_t droppedByteCount() const { return droppedByteCount_; }

 private:
  // Discards up to the next possible magic; true when a header's worth remains.
  bool resync();
  void consume(std::size_t n);

  // Consumed bytes sit before start_ until compaction, so that cutting a
  // packet off the front does not move the rest each time.
  Bytes buffer_;
  std::size_t start_ = 0;
  std::size_t resyncCount_ = 0;
  std::size_t droppedByteCount_ = 0;
};

}  // namespace Trelvani
