#pragma once
// Desktop pictures of a machine's displays sent to a peer: the content (a
// small JPEG, a plain colour or nothing) with its 64-bit FNV-1a hash, its
// chunks as stream packets of type 0x46 (little-endian), the receiver's
// assembler, and the plan of what to send again and what to forget.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

struct WallpaperContent {
  enum class Kind : std::uint8_t { none = 0, jpeg = 1, color = 2 };

  Kind kind = Kind::none;
  std::vector<std::uint8_t> data;
  bool isPrimary = false;
  std::uint64_t hash = 0;

  WallpaperContent() : hash(fnv1a(Kind::none, {}, false)) {}
  WallpaperContent(Kind k, std::vector<std::uint8_t> d, bool primary)
      : kind(k), data(std::move(d)), isPrimary(primary), hash(fnv1a(kind, data, isPrimary)) {}

  static std::uint64_t fnv1a(Kind kind, std::span<const std::uint8_t> data, bool isPrimary);
  static WallpaperContent color(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool isPrimary);
  static WallpaperContent none(bool isPrimary) { return {Kind::none, {}, isPrimary}; }
  bool isPlausibleJPEG() const;

  bool operator==(const WallpaperContent&) const = default;
};

struct WallpaperChunkMessage {
  static constexpr std::uint8_t eventType = 0x46;
  static constexpr std::uint8_t version = 1;
  static constexpr std::size_t headerSize = 36;
  static constexpr std::size_t maxChunkBytes = 4000;
  static constexpr std::size_t maxChunks = 16;
  static constexpr std::size_t maxImageBytes = 64'000;

  WallpaperContent::Kind kind = WallpaperContent::Kind::none;
  bool isPrimary = false;
  UUID machineId;
  std::uint32_t displayId = 0;
  std::uint64_t hash = 0;
  std::uint16_t index = 0;
  std::uint16_t count = 0;
  std::vector<std::uint8_t> data;

  // No chunks at all for data over 64,000 bytes.
  static std::vector<WallpaperChunkMessage> chunks(const WallpaperContent& content, const UUID& machineId,
                                                   std::uint32_t displayId);
  std::vector<std::uint8_t> encoded() const;
  static std::optional<WallpaperChunkMessage> decode(std::span<const std::uint8_t> bytes);

  bool operator==(const WallpaperChunkMessage&) const = default;
};

// Type 0x46 with the wall-clock time in milliseconds since 1970.
EventPacket toEventPacket(const WallpaperChunkMessage& chunk);
EventPacket toEventPacket(const WallpaperChunkMessage& chunk, std::uint64_t timestampMs);
// PacketError::unknownEventType for another type, invalidPayload for a
// payload that does not decode.
WallpaperChunkMessage toWallpaperChunkMessage(const EventPacket& packet);

// Collects the chunks of pictures per display until one is whole. One owner,
// one thread.
class WallpaperAssembler {
 public:
  static constexpr std::size_t maxPending = 64;

  struct Pending {
    WallpaperContent::Kind kind = WallpaperContent::Kind::none;
    bool isPrimary = false;
    int count = 0;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parts;
  };

  struct Result {
    enum class Kind { complete, rejected, incomplete };
    Kind kind = Kind::incomplete;
    std::optional<WallpaperContent> content;  // complete
    std::string reason;                       // rejected: "hash"
    static Result complete(WallpaperContent c) { return {Kind::complete, std::move(c), {}}; }
    static Result rejected(std::string r) { return {Kind::rejected, std::nullopt, std::move(r)}; }
    static Result incomplete() { return {}; }
    bool operator==(const Result&) const = default;
  };

  Result add(const WallpaperChunkMessage& chunk, const std::string& key);
  void drop(const std::string& key);
  const std::map<std::string, Pending>& pending() const { return pending_; }

 private:
  std::map<std::string, Pending> pending_;
};

namespace WallpaperSync {
std::string key(const UUID& machine, std::uint32_t display);
std::optional<std::pair<UUID, std::uint32_t>> parse(const std::string& key);

struct Plan {
  std::vector<std::pair<std::string, WallpaperContent>> send;
  std::vector<std::string> remove;
  bool operator==(const Plan&) const = default;
};
Plan plan(const std::map<std::string, WallpaperContent>& desired, const std::map<std::string, std::uint64_t>& sent);
}  // namespace WallpaperSync

}  // namespace Trelvani
