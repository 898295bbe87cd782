/*
 * Cuts clipboard content into numbered chunks and carries each one in the payload of an event
 * packet. A sender calls chunks and then toEventPacket for each piece; a receiver calls
 * toClipboardChunk, which throws PacketError where chunks returns nothing. The payload starts with
 * the session id at 0, seq at 16, total at 18, type at 20 and the last flag at 21, followed by the
 * data. Writer and reader each spell out this layout, so they must change together.
 */
#include "Trelvani/Protocol/ClipboardChunk.h"

#include <algorithm>

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/InputEventCodec.h"

namespace Trelvani {

std::optional<ClipboardContentType> clipboardContentTypeFromRaw(std::uint8_t raw) {
  // This bound is tied to the enum: a new type above 7 is refused until it is raised.
  if (raw <= 7) return static_cast<ClipboardContentType>(raw);
  return std::nullopt;
}

std::string_view description(ClipboardContentType t) {
  switch (t) {
    case ClipboardContentType::utf8PlainText: return "text";
    case ClipboardContentType::rtf: return "rtf";
    case ClipboardContentType::html: return "html";
    case ClipboardContentType::png: return "png";
    case ClipboardContentType::heic: return "heic";
    case ClipboardContentType::jpeg: return "jpeg";
    case ClipboardContentType::tiff: return "tiff";
    case ClipboardContentType::fileRefs: return "files";
  }
  return "text";
}

// The image types are left out, and a new type stays ineligible until it is listed here.
bool isTextChannelEligible(ClipboardContentType t) {
  return t == ClipboardContentType::utf8PlainText || t == ClipboardContentType::rtf ||
         t == ClipboardContentType::html || t == ClipboardContentType::fileRefs;
}

std::optional<std::vector<ClipboardChunk>> ClipboardChunk::chunks(std::span<const std::uint8_t> content,
                                                                  ClipboardContentType type, const UUID& sessionId) {
  const std::size_t n = content.size();
  // Empty content gives nothing rather than an empty list, so a returned list has at least one
  // chunk.
  if (n == 0 || n > maxTransferBytes) return std::nullopt;
  // Rounds up: exactly maxDataBytes makes one chunk, one byte more makes two.
  const std::size_t total = (n + maxDataBytes - 1) / maxDataBytes;
  std::vector<ClipboardChunk> out;
  out.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t begin = i * maxDataBytes, end = std::min(begin + maxDataBytes, n);
    // Index and total are narrowed to 16 bits, so the two size limits must never allow more than
    // 65,535 chunks.
    out.push_back(ClipboardChunk{sessionId, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(total), type,
                                 i + 1 == total, std::vector<std::uint8_t>(content.begin() + begin, content.begin() + end)});
  }
  return out;
}

EventPacket toEventPacket(const ClipboardChunk& c, std::uint64_t timestamp) {
  Wire::Bytes p;
  p.reserve(ClipboardChunk::headerSize + c.data.size());
  Wire::putUUID(p, c.sessionId);
  Wire::putU16LE(p, c.seq);
  Wire::putU16LE(p, c.total);
  Wire::putU8(p, static_cast<std::uint8_t>(c.type));
  Wire::putU8(p, c.isLast ? 1 : 0);
  Wire::putBytes(p, c.data);
  return EventPacket{TypeCode::clipboardChunk, timestamp, std::move(p)};
}

ClipboardChunk toClipboardChunk(const EventPacket& packet) {
  if (packet.eventType != TypeCode::clipboardChunk) throw PacketError(PacketError::unknownEventType);
  const auto& b = packet.payload;
  // Must come before the fixed offsets are read, and it keeps the later size subtraction from
  // wrapping.
  if (b.size() < ClipboardChunk::headerSize) throw PacketError(PacketError::invalidPayload);
  const auto type = clipboardContentTypeFromRaw(b[20]);
  if (!type) throw PacketError(PacketError::invalidPayload);
  if (b.size() - ClipboardChunk::headerSize > ClipboardChunk::maxDataBytes) throw PacketError(PacketError::invalidPayload);
  // Only the lowest bit of byte 21 counts, so 3 means last just as 1 does. A payload that ends
  // with the header gives empty data.
  return ClipboardChunk{Wire::uuidAt(b, 0),
                        Wire::u16LE(b, 16),
                        Wire::u16LE(b, 18),
                        *type,
                        (b[21] & 1) != 0,
                        std::vector<std::uint8_t>(b.begin() + ClipboardChunk::headerSize, b.end())};
}

}  // namespace Trelvani
