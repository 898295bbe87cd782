/*
 * Splits a display's picture into chunk packets, joins received chunks again and works out which
 * displays need sending. Content is hashed when it is built; its chunks carry that hash, and the
 * assembler recomputes it over the joined bytes before handing the picture out. Sending goes from
 * content to chunks to encoded bytes to packet, and receiving goes back through decode and add.
 * The plan compares the same hashes with those recorded as sent.
 */
#include "Trelvani/Host/Protocol/WallpaperMessages.h"

#include <algorithm>
#include <chrono>

namespace Trelvani {

std::uint64_t WallpaperContent::fnv1a(Kind kind, std::span<const std::uint8_t> data, bool isPrimary) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto step = [&](std::uint8_t b) { hash = (hash ^ b) * 0x100000001b3ull; };
  // Kind and primary flag are hashed ahead of the bytes, so the same image gets another hash when
  // its display becomes primary and is planned for sending again. Both ends must keep this order,
  // or add rejects the picture.
  step(static_cast<std::uint8_t>(kind));
  step(isPrimary ? 1 : 0);
  for (auto b : data) step(b);
  return hash;
}

WallpaperContent WallpaperContent::color(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool isPrimary) {
  return {Kind::color, {r, g, b}, isPrimary};
}

bool WallpaperContent::isPlausibleJPEG() const {
  // Looks only at the first three bytes and does not decode the image. The size test comes first
  // so that the indexing stays in range.
  return kind == Kind::jpeg && data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::vector<WallpaperChunkMessage> WallpaperChunkMessage::chunks(const WallpaperContent& content,
                                                                 const UUID& machineId, std::uint32_t displayId) {
  std::vector<WallpaperChunkMessage> out;
  if (content.data.size() > maxImageBytes) return out;
  // Rounds up: 8,001 bytes give 3 pieces of 4,000, 4,000 and 1. Empty data still gets one chunk,
  // so an empty result means only that the data was too large. The 64,000-byte limit gives 16
  // pieces, exactly maxChunks.
  const std::size_t pieces = content.data.empty() ? 1 : (content.data.size() + maxChunkBytes - 1) / maxChunkBytes;
  for (std::size_t i = 0; i < pieces; ++i) {
    WallpaperChunkMessage c;
    c.kind = content.kind;
    c.isPrimary = content.isPrimary;
    c.machineId = machineId;
    c.displayId = displayId;
    c.hash = content.hash;
    c.index = static_cast<std::uint16_t>(i);
    c.count = static_cast<std::uint16_t>(pieces);
    const std::size_t from = i * maxChunkBytes;
    const std::size_t to = std::min(content.data.size(), from + maxChunkBytes);
    c.data.assign(content.data.begin() + static_cast<std::ptrdiff_t>(from),
                  content.data.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(c));
  }
  return out;
}

namespace {
template <typename T>
void putLE(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
template <typename T>
T getLE(std::span<const std::uint8_t> b, std::size_t at) {
  T v = 0;
  // The inner cast widens the byte before the shift; a plain int would be too narrow for the upper
  // bytes of a 64-bit value. The caller must ensure that the bytes exist.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[at + i]) << (8 * i));
  return v;
}
}  // namespace

std::vector<std::uint8_t> WallpaperChunkMessage::encoded() const {
  std::vector<std::uint8_t> out;
  out.reserve(headerSize + data.size());
  out.push_back(version);
  out.push_back(static_cast<std::uint8_t>(kind));
  out.push_back(isPrimary ? 1 : 0);
  // Filler that decode ignores; it puts the machine id at offset 4. The fields then start at 20,
  // 24, 32 and 34 and the data at 36, which decode and headerSize rely on.
  out.push_back(0);
  out.insert(out.end(), machineId.bytes().begin(), machineId.bytes().end());
  putLE<std::uint32_t>(out, displayId);
  putLE<std::uint64_t>(out, hash);
  putLE<std::uint16_t>(out, index);
  putLE<std::uint16_t>(out, count);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::optional<WallpaperChunkMessage> WallpaperChunkMessage::decode(std::span<const std::uint8_t> bytes) {
  // The size test comes first and covers the fixed-offset reads below. Kinds above 2 are refused
  // before the cast to the enum.
  if (bytes.size() < headerSize || bytes[0] != version || bytes[1] > 2) return std::nullopt;
  WallpaperChunkMessage c;
  c.kind = static_cast<WallpaperContent::Kind>(bytes[1]);
  c.isPrimary = (bytes[2] & 1) != 0;
  UUID::Bytes id{};
  std::copy_n(bytes.begin() + 4, 16, id.begin());
  c.machineId = UUID(id);
  c.displayId = getLE<std::uint32_t>(bytes, 20);
  c.hash = getLE<std::uint64_t>(bytes, 24);
  c.index = getLE<std::uint16_t>(bytes, 32);
  c.count = getLE<std::uint16_t>(bytes, 34);
  const std::size_t dataSize = bytes.size() - headerSize;
  if (c.count < 1 || c.count > maxChunks || c.index >= c.count || dataSize > maxChunkBytes) return std::nullopt;
  // Content without a picture and a colour each fit one chunk, with exactly 0 and 3 data bytes.
  if (c.kind == WallpaperContent::Kind::none && (c.count != 1 || dataSize != 0)) return std::nullopt;
  if (c.kind == WallpaperContent::Kind::color && (c.count != 1 || dataSize != 3)) return std::nullopt;
  c.data.assign(bytes.begin() + headerSize, bytes.end());
  return c;
}

EventPacket toEventPacket(const WallpaperChunkMessage& chunk, std::uint64_t timestampMs) {
  return EventPacket{WallpaperChunkMessage::eventType, timestampMs, chunk.encoded()};
}

EventPacket toEventPacket(const WallpaperChunkMessage& chunk) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return toEventPacket(chunk, static_cast<std::uint64_t>(now.count()));
}

WallpaperChunkMessage toWallpaperChunkMessage(const EventPacket& packet) {
  if (packet.eventType != WallpaperChunkMessage::eventType) throw PacketError(PacketError::unknownEventType);
  auto chunk = WallpaperChunkMessage::decode(packet.payload);
  if (!chunk) throw PacketError(PacketError::invalidPayload);
  return std::move(*chunk);
}

WallpaperAssembler::Result WallpaperAssembler::add(const WallpaperChunkMessage& chunk, const std::string& key) {
  const std::string base = key + "/" + std::to_string(chunk.displayId);
  // The hash is part of the key, so chunks of an old and a new picture of one display are
  // collected apart.
  const std::string pendingKey = base + "#" + std::to_string(chunk.hash);
  auto it = pending_.find(pendingKey);
  // A chunk that disagrees on count or kind starts the record afresh and discards the parts
  // gathered so far.
  if (it == pending_.end() || it->second.count != chunk.count || it->second.kind != chunk.kind) {
    // At the limit all pending records go, not just the oldest, so those pictures need their
    // chunks again. The clear invalidates the iterator, which is set anew below.
    if (pending_.size() >= maxPending) pending_.clear();
    Pending fresh;
    fresh.kind = chunk.kind;
    fresh.isPrimary = chunk.isPrimary;
    fresh.count = chunk.count;
    it = pending_.insert_or_assign(pendingKey, std::move(fresh)).first;
  }
  Pending& record = it->second;
  // Keyed by index, so chunks may come in any order and a repeated one replaces its part instead
  // of counting twice.
  record.parts[chunk.index] = chunk.data;
  if (static_cast<int>(record.parts.size()) < record.count) return Result::incomplete();

  // Moved out first, because the loop below erases the map entry that record refers to.
  Pending done = std::move(record);
  // Pending pictures of this display under other hashes are dropped as well. The "#" keeps display
  // 1 from matching display 12. Sorted keys put the matches side by side, so the loop can stop at
  // the first mismatch.
  const std::string prefix = base + "#";
  for (auto p = pending_.lower_bound(prefix); p != pending_.end() && p->first.compare(0, prefix.size(), prefix) == 0;)
    p = pending_.erase(p);
  std::vector<std::uint8_t> joined;
  for (int i = 0; i < done.count; ++i) {
    const auto part = done.parts.find(static_cast<std::uint16_t>(i));
    if (part != done.parts.end()) joined.insert(joined.end(), part->second.begin(), part->second.end());
  }
  WallpaperContent content(done.kind, std::move(joined), done.isPrimary);
  // The parts are already gone here, so after a rejection the whole picture has to arrive again.
  if (content.hash != chunk.hash) return Result::rejected("hash");
  return Result::complete(std::move(content));
}

void WallpaperAssembler::drop(const std::string& key) {
  // The slash keeps key "A" from also dropping the records of "AB".
  const std::string prefix = key + "/";
  for (auto p = pending_.lower_bound(prefix); p != pending_.end() && p->first.compare(0, prefix.size(), prefix) == 0;)
    p = pending_.erase(p);
}

namespace WallpaperSync {

std::string key(const UUID& machine, std::uint32_t display) { return machine.text() + "/" + std::to_string(display); }

std::optional<std::pair<UUID, std::uint32_t>> parse(const std::string& key) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= key.size()) {
    const std::size_t slash = key.find('/', from);
    const std::string part = key.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    // Empty parts are skipped, so extra slashes at the ends or in the middle do not matter.
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.size() != 2) return std::nullopt;
  const auto id = UUID::parse(parts[0]);
  // Ten digits hold the largest 32-bit value, 4294967295, and keep n far from overflowing 64 bits.
  // A ten-digit number above that is refused after the loop.
  if (!id || parts[1].size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return std::nullopt;
  return std::make_pair(*id, static_cast<std::uint32_t>(n));
}

Plan plan(const std::map<std::string, WallpaperContent>& desired, const std::map<std::string, std::uint64_t>& sent) {
  Plan p;
  for (const auto& [k, content] : desired) {
    const auto it = sent.find(k);
    // Sends what was never sent or has changed since; an equal hash counts as unchanged.
    if (it == sent.end() || it->second != content.hash) p.send.emplace_back(k, content);
  }
  for (const auto& [k, hash] : sent)
    if (!desired.count(k)) p.remove.push_back(k);
  return p;
}

}  // namespace WallpaperSync

}  // namespace Trelvani
