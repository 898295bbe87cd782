// The clipboard reader and reassembler over a stream of arbitrary chunks: the
// limits hold whatever arrives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Protocol/ClipboardReassembler.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClipboardReassembler reassembler;
  std::chrono::nanoseconds now{0};
  std::size_t at = 0;
  // Records: one length byte (payload 0-255 bytes, id from a 2-bit pool so
  // chunks of one transfer meet), one clock byte, then the payload.
  while (at + 2 <= size) {
    const std::size_t length = data[at];
    now += std::chrono::milliseconds(data[at + 1] * 20);
    at += 2;
    const std::size_t n = std::min(length, size - at);
    EventPacket::Bytes payload(data + at, data + at + n);
    at += n;
    if (payload.size() >= 16) {
      for (std::size_t i = 1; i < 16; ++i) payload[i] = 0;
      payload[0] &= 3;
    }
    try {
      const auto chunk = toClipboardChunk(EventPacket{0x30, 0, payload});
      if (chunk.data.size() > ClipboardChunk::maxDataBytes) std::abort();
      const auto done = reassembler.accept(chunk, 1, now);
      if (done && done->payload.size() > ClipboardChunk::maxTransferBytes) std::abort();
    } catch (const PacketError&) {
    }
    if (reassembler.pendingSessionCount() > ClipboardReassembler::maxConcurrentSessions) std::abort();
  }
  return 0;
}
