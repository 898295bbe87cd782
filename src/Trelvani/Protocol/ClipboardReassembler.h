#pragma once
// Collects the chunks of clipboard transfers and hands back each content once
// all its chunks are in. At most four transfers are open; each expires 5 s
// after its first chunk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Trelvani/Protocol/ClipboardChunk.h"

namespace Trelvani {

class ClipboardReassembler {
 public:
  // Instants on a monotonic clock (Trelvani::Clock::now()).
  using Instant = std::chrono::nanoseconds;

  struct Completed {
    UUID sessionId;
    ClipboardContentType type = ClipboardContentType::utf8PlainText;
    std::vector<std::uint8_t> payload;
    std::uint64_t timestamp = 0;
    friend bool operator==(const Completed&, const Completed&) = default;
  };

  static constexpr std::chrono::nanoseconds sessionTimeout = std::chrono::seconds(5);
  static constexpr std::size_t maxConcurrentSessions = 4;

  // The whole content when this chunk completes a transfer; refusals answer
  // nothing.
  std::optional<Completed> accept(const ClipboardChunk& chunk, std::uint64_t timestamp, Instant now);
  void purgeExpired(Instant now);
  void reset() { sessions_.clear(); }
  std::size_t pendingSessionCount() const { return sessions_.size(); }

 private:
  struct Session {
    ClipboardContentType type;
    std::size_t total;
    std::uint64_t timestamp;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parts;
    std::size_t receivedBytes;
    Instant startedAt;
  };
  std::unordered_map<UUID, Session> sessions_;
};

}  // namespace Trelvani
