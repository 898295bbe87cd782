#pragma once
// Clipboard content on the wire: one 0x30 packet per chunk of at most 4096
// bytes, 64 chunks (256 KiB) per transfer at most.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

enum class ClipboardContentType : std::uint8_t {
  utf8PlainText = 0,
  rtf = 1,
  html = 2,
  png = 3,
  heic = 4,
  jpeg = 5,
  tiff = 6,
  fileRefs = 7,
};
std::optional<ClipboardContentType> clipboardContentTypeFromRaw(std::uint8_t raw);
std::string_view description(ClipboardContentType t);
bool isTextChannelEligible(ClipboardContentType t);

struct ClipboardChunk {
  UUID sessionId;
  std::uint16_t seq = 0;
  std::uint16_t total = 0;
  ClipboardContentType type = ClipboardContentType::utf8PlainText;
  bool isLast = false;
  std::vector<std::uint8_t> data;

  static constexpr std::size_t headerSize = 22;
  static constexpr std::size_t maxDataBytes = 4096;
  static constexpr std::size_t maxTransferBytes = 262144;
  static constexpr std::size_t maxChunkCount = 64;

  // The chunks of one content, in order; nothing for empty content or content
  // over 256 KiB.
  static std::optional<std::vector<ClipboardChunk>> chunks(std::span<const std::uint8_t> content,
                                                           ClipboardContentType type, const UUID& sessionId);

  friend bool operator==(const ClipboardChunk&, const ClipboardChunk&) = default;
};

// Head (id, seq, total LE, type, isLast) and data.
EventPacket toEventPacket(const ClipboardChunk& chunk, std::uint64_t timestamp);
// Throws PacketError: unknownEventType for another code; invalidPayload for
// a payload under 22 bytes, an unknown content type or data over 4096 bytes.
ClipboardChunk toClipboardChunk(const EventPacket& packet);

}  // namespace Trelvani
