/*
 * Converts the control messages of a bulk transfer to bytes and back, with integers stored lowest
 * byte first. Pull, status and cancel have fixed lengths; an offer is a fixed header followed by
 * an area of variable-length item descriptors. The low-level getters do not check bounds, so each
 * decoder must prove the length before reading. Input that breaks a rule throws BulkCodecError.
 * Decoding an offer also returns the bytes ahead of the signature field, the same region
 * signedRegion builds for a given offer, but no signature is verified here.
 */
#include "Trelvani/Host/Transfer/BulkControlCodec.h"

#include <algorithm>
#include <tuple>

#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

namespace {
using Bytes = BulkControlCodec::Bytes;
using ByteView = BulkControlCodec::ByteView;

// For unsigned types: the 16-bit value 0x0102 is written as 02 01.
template <typename T>
void putLE(Bytes& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename T>
T getLE(ByteView b, std::size_t at) {
  T v = 0;
  // The byte is widened to T before the shift, since shifting a plain int by up to 56 bits would
  // be undefined. The caller guarantees sizeof(T) bytes from at.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b[at + i]) << (8 * i));
  return v;
}

void putUUID(Bytes& out, const UUID& id) { out.insert(out.end(), id.bytes().begin(), id.bytes().end()); }

UUID getUUID(ByteView b, std::size_t at) {
  UUID::Bytes raw{};
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), 16, raw.begin());
  return UUID(raw);
}

// An item takes 27 bytes plus its two texts: 8 for the count, two length bytes, 4 + 4 for the
// pixels, 1 flag and 8 for the time. The lengths are one byte each, hence the limit of 255, and
// decodeOffer refuses empty texts.
Bytes descriptors(const BulkOffer& offer) {
  Bytes area;
  for (const auto& item : offer.items) {
    if (item.uti.empty() || item.uti.size() > 255)
      throw BulkCodecError::badDescriptor("uti length " + std::to_string(item.uti.size()));
    if (item.name.empty() || item.name.size() > 255)
      throw BulkCodecError::badDescriptor("name length " + std::to_string(item.name.size()));
    putLE<std::uint64_t>(area, item.byteCount);
    area.push_back(static_cast<std::uint8_t>(item.uti.size()));
    area.insert(area.end(), item.uti.begin(), item.uti.end());
    area.push_back(static_cast<std::uint8_t>(item.name.size()));
    area.insert(area.end(), item.name.begin(), item.name.end());
    putLE<std::uint32_t>(area, item.pixelWidth);
    putLE<std::uint32_t>(area, item.pixelHeight);
    area.push_back(item.execBit ? 1 : 0);
    putLE<std::uint64_t>(area, item.creationEpochMs);
  }
  return area;
}
// Pull and status share one layout: the session id, a 16-bit item index and
// a 64-bit byte count (the pull's start offset, the status's bytes done).
constexpr std::size_t itemCountLength = 16 + 2 + 8;
// Ties the shared layout to the published lengths, so changing one alone stops the build.
static_assert(itemCountLength == BulkControlCodec::pullLength && itemCountLength == BulkControlCodec::statusLength);

Bytes encodeItemCount(const UUID& sessionId, std::uint16_t itemIndex, std::uint64_t count) {
  Bytes out;
  out.reserve(itemCountLength);
  putUUID(out, sessionId);
  putLE<std::uint16_t>(out, itemIndex);
  putLE<std::uint64_t>(out, count);
  return out;
}

std::tuple<UUID, std::uint16_t, std::uint64_t> decodeItemCount(ByteView bytes) {
  if (bytes.size() != itemCountLength) throw BulkCodecError::lengthMismatch(itemCountLength, bytes.size());
  return {getUUID(bytes, 0), getLE<std::uint16_t>(bytes, 16), getLE<std::uint64_t>(bytes, 18)};
}

}  // namespace

// The limits are checked before the item count is narrowed to one byte and the area length to two.
// totalBytes is written as given, so the caller must set it to the sum of the item sizes, or
// decodeOffer will reject the result.
Bytes BulkControlCodec::encodeOffer(const BulkOffer& offer) {
  if (offer.items.empty()) throw BulkCodecError::noItems();
  if (offer.items.size() > maxItems) throw BulkCodecError::tooManyItems(offer.items.size());
  if (offer.contentHash.size() != hashLength) throw BulkCodecError::badDescriptor("contentHash");
  if (offer.originSpki.size() != spkiLength) throw BulkCodecError::badDescriptor("originSpki");
  if (offer.originSignature.size() > signatureFieldLength) throw BulkCodecError::badSignatureField();
  const Bytes area = descriptors(offer);
  if (area.size() > maxDescriptorLength) throw BulkCodecError::descriptorTooLong(area.size());

  Bytes out;
  out.reserve(offerHeaderLength + area.size());
  putUUID(out, offer.sessionId);
  out.push_back(static_cast<std::uint8_t>(offer.kind));
  out.push_back(static_cast<std::uint8_t>(offer.items.size()));
  putLE<std::uint64_t>(out, offer.totalBytes);
  out.insert(out.end(), offer.contentHash.begin(), offer.contentHash.end());
  putLE<std::uint64_t>(out, offer.captureEpochMs);
  putLE<std::uint32_t>(out, offer.offerSeq);
  out.insert(out.end(), offer.originSpki.begin(), offer.originSpki.end());
  out.insert(out.end(), offer.originSignature.begin(), offer.originSignature.end());
  // Fills the rest of the signature field with zeros, which derSignature later strips. An unsigned
  // offer leaves the field all zero.
  out.resize(descriptorLengthOffset, 0);
  putLE<std::uint16_t>(out, static_cast<std::uint16_t>(area.size()));
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

// Clears the signature first, so the result is the same before and after signing. Going through
// encodeOffer keeps the layout in one place and applies its checks, so this throws for the same
// bad offers.
Bytes BulkControlCodec::signedRegion(const BulkOffer& offer) {
  BulkOffer unsignedOffer = offer;
  unsignedOffer.originSignature.clear();
  Bytes all = encodeOffer(unsignedOffer);
  all.resize(signedRegionLength);
  return all;
}

// Three outcomes: nullopt for a malformed field, empty bytes for an all-zero field meaning
// unsigned, otherwise the signature without its padding.
std::optional<Bytes> BulkControlCodec::derSignature(ByteView field) {
  if (field.size() != signatureFieldLength) return std::nullopt;
  if (std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; })) return Bytes{};
  // 0x30 is the DER tag of a SEQUENCE, and a length byte below 0x80 is the short form. At most 70
  // content bytes plus this two-byte header make 72. Only this outer frame is checked, not the
  // integers inside.
  if (field[0] != 0x30 || field[1] >= 0x80 || field[1] > 70) return std::nullopt;
  const std::size_t length = field[1] + 2u;
  // With a length byte of 68 the signature is 70 bytes, and everything after it must be zero.
  if (!std::all_of(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(),
                   [](std::uint8_t b) { return b == 0; }))
    return std::nullopt;
  return Bytes(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(length));
}

BulkControlCodec::DecodedOffer BulkControlCodec::decodeOffer(ByteView bytes) {
  const std::size_t n = bytes.size();
  if (n < offerHeaderLength) throw BulkCodecError::truncated(offerHeaderLength, n);
  const auto kind = bulkPayloadKindFromRaw(bytes[16]);
  if (!kind) throw BulkCodecError::unknownKind(bytes[16]);
  const std::size_t count = bytes[17];
  if (count == 0) throw BulkCodecError::noItems();
  if (count > maxItems) throw BulkCodecError::tooManyItems(count);
  const std::size_t d = getLE<std::uint16_t>(bytes, descriptorLengthOffset);
  if (d > maxDescriptorLength) throw BulkCodecError::descriptorTooLong(d);
  // The match must be exact, so bytes after the descriptor area are refused too.
  if (n != offerHeaderLength + d) throw BulkCodecError::lengthMismatch(offerHeaderLength + d, n);
  // Turns away an item count that cannot fit before any item is parsed.
  if (d < minDescriptorLength * count)
    throw BulkCodecError::badDescriptor(std::to_string(d) + " Byte f\xC3\xBCr " + std::to_string(count) + " Items");

  BulkOffer offer;
  std::size_t at = offerHeaderLength;
  // The position never passes n, so the subtraction cannot wrap. Each read below must be covered
  // by an earlier call to this check.
  auto need = [&](std::size_t k, const char* what) {
    if (n - at < k) throw BulkCodecError::badDescriptor(std::string("endet in ") + what);
  };
  auto text = [&](std::size_t len, const char* field) {
    const std::string s(reinterpret_cast<const char*>(bytes.data() + at), len);
    if (!Text::isValidUtf8(s)) throw BulkCodecError::badUTF8(field);
    at += len;
    return s;
  };
  std::uint64_t sum = 0;
  bool overflow = false;
  for (std::size_t i = 0; i < count; ++i) {
    BulkItemDescriptor item;
    // Eight bytes of count plus the length byte of the next text.
    need(9, "byteCount");
    item.byteCount = getLE<std::uint64_t>(bytes, at);
    at += 8;
    const std::size_t u = bytes[at++];
    if (u == 0) throw BulkCodecError::badDescriptor("uti leer");
    // One more than the text, to cover the name's length byte that follows it.
    need(u + 1, "uti");
    item.uti = text(u, "uti");
    const std::size_t nameLength = bytes[at++];
    if (nameLength == 0) throw BulkCodecError::badDescriptor("name leer");
    // The 17 bytes after the name are two 4-byte pixel sizes, the flag and the 8-byte time.
    need(nameLength + 17, "name");
    item.name = text(nameLength, "name");
    item.pixelWidth = getLE<std::uint32_t>(bytes, at);
    item.pixelHeight = getLE<std::uint32_t>(bytes, at + 4);
    const std::uint8_t exec = bytes[at + 8];
    // Only 0 and 1 are accepted, so a flag has a single encoding.
    if (exec > 1) throw BulkCodecError::badDescriptor("execBit " + std::to_string(exec));
    item.execBit = exec == 1;
    item.creationEpochMs = getLE<std::uint64_t>(bytes, at + 9);
    at += 17;
    // An unsigned sum that wraps becomes smaller than before: 2^64 - 1 plus 2 gives 1. The flag is
    // kept, since a wrapped sum could still equal the stated total.
    overflow = overflow || sum + item.byteCount < sum;
    sum += item.byteCount;
    offer.items.push_back(std::move(item));
  }
  // Catches an area longer than its counted items use.
  if (at != n) throw BulkCodecError::badDescriptor(std::to_string(n - at) + " Byte \xC3\xBC" "brig");
  offer.totalBytes = getLE<std::uint64_t>(bytes, 18);
  if (overflow || sum != offer.totalBytes) throw BulkCodecError::totalMismatch();
  const auto signature = derSignature(bytes.subspan(signedRegionLength, signatureFieldLength));
  if (!signature) throw BulkCodecError::badSignatureField();

  // Header offsets: id 0, kind 16, item count 17, total 18, hash 26, capture time 58, sequence 66,
  // key 70 up to 102. They must follow the write order in encodeOffer.
  offer.sessionId = getUUID(bytes, 0);
  offer.kind = *kind;
  offer.contentHash.assign(bytes.begin() + 26, bytes.begin() + 58);
  offer.captureEpochMs = getLE<std::uint64_t>(bytes, 58);
  offer.offerSeq = getLE<std::uint32_t>(bytes, 66);
  offer.originSpki.assign(bytes.begin() + 70, bytes.begin() + 102);
  offer.originSignature = *signature;
  return {std::move(offer), Bytes(bytes.begin(), bytes.begin() + signedRegionLength)};
}

Bytes BulkControlCodec::encodePull(const BulkPull& pull) {
  return encodeItemCount(pull.sessionId, pull.itemIndex, pull.startOffset);
}

BulkPull BulkControlCodec::decodePull(ByteView bytes) {
  const auto [sessionId, itemIndex, startOffset] = decodeItemCount(bytes);
  BulkPull pull{sessionId, itemIndex, startOffset};
  // A pull is accepted only from the start of an item; the field exists in the layout but must be
  // zero.
  if (pull.startOffset != 0) throw BulkCodecError::nonZeroOffset(pull.startOffset);
  return pull;
}

// Adds the test decodePull cannot make, because the message does not carry the item count. With 3
// items, indexes 0 to 2 pass.
void BulkControlCodec::checkPull(const BulkPull& pull, std::size_t itemCount) {
  if (pull.startOffset != 0) throw BulkCodecError::nonZeroOffset(pull.startOffset);
  if (pull.itemIndex >= itemCount) throw BulkCodecError::itemOutOfRange(pull.itemIndex, itemCount);
}

Bytes BulkControlCodec::encodeCancel(const BulkCancel& cancel) {
  Bytes out;
  out.reserve(cancelLength);
  putUUID(out, cancel.sessionId);
  out.push_back(static_cast<std::uint8_t>(cancel.reason));
  return out;
}

// The reason is the byte after the 16-byte id, and a value without a known meaning is refused.
BulkCancel BulkControlCodec::decodeCancel(ByteView bytes) {
  if (bytes.size() != cancelLength) throw BulkCodecError::lengthMismatch(cancelLength, bytes.size());
  const auto reason = bulkCancelReasonFromRaw(bytes[16]);
  if (!reason) throw BulkCodecError::unknownReason(bytes[16]);
  return {getUUID(bytes, 0), *reason};
}

Bytes BulkControlCodec::encodeStatus(const BulkStatus& status) {
  return encodeItemCount(status.sessionId, status.itemIndex, status.bytesDone);
}

// Index and byte count are returned as received; comparing them with the offer is up to the
// caller.
BulkStatus BulkControlCodec::decodeStatus(ByteView bytes) {
  const auto [sessionId, itemIndex, bytesDone] = decodeItemCount(bytes);
  return {sessionId, itemIndex, bytesDone};
}

}  // namespace Trelvani
