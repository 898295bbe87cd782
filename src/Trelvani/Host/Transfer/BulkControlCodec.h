#pragma once
// The four control messages of a bulk transfer as bytes and back: the offer
// (a 176-byte header with a signed region and a padded signature field,
// then the item descriptors), pull, cancel and status. Little-endian.
// Every fault is a thrown BulkCodecError; the codec neither signs nor
// verifies, it only hands out the signed region.
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Trelvani/Host/Transfer/BulkTransfer.h"

namespace Trelvani {

struct BulkCodecError : std::exception {
  enum class Kind {
    truncated,
    lengthMismatch,
    unknownKind,
    unknownReason,
    tooManyItems,
    descriptorTooLong,
    badDescriptor,
    badUTF8,
    nonZeroOffset,
    itemOutOfRange,
    noItems,
    totalMismatch,
    badSignatureField,
  };
  Kind kind = Kind::noItems;
  std::uint64_t expected = 0;  // truncated, lengthMismatch; the count of itemOutOfRange
  std::uint64_t value = 0;     // got, the byte, count, length, offset or index
  std::string text;            // badDescriptor, badUTF8

  static BulkCodecError truncated(std::uint64_t e, std::uint64_t g) { return {Kind::truncated, e, g}; }
  static BulkCodecError lengthMismatch(std::uint64_t e, std::uint64_t g) { return {Kind::lengthMismatch, e, g}; }
  static BulkCodecError unknownKind(std::uint8_t b) { return {Kind::unknownKind, 0, b}; }
  static BulkCodecError unknownReason(std::uint8_t b) { return {Kind::unknownReason, 0, b}; }
  static BulkCodecError tooManyItems(std::uint64_t n) { return {Kind::tooManyItems, 0, n}; }
  static BulkCodecError descriptorTooLong(std::uint64_t n) { return {Kind::descriptorTooLong, 0, n}; }
  static BulkCodecError badDescriptor(std::string t) { return {Kind::badDescriptor, 0, 0, std::move(t)}; }
  static BulkCodecError badUTF8(std::string field) { return {Kind::badUTF8, 0, 0, std::move(field)}; }
  static BulkCodecError nonZeroOffset(std::uint64_t o) { return {Kind::nonZeroOffset, 0, o}; }
  static BulkCodecError itemOutOfRange(std::uint64_t index, std::uint64_t count) {
    return {Kind::itemOutOfRange, count, index};
  }
  static BulkCodecError noItems() { return {Kind::noItems}; }
  static BulkCodecError totalMismatch() { return {Kind::totalMismatch}; }
  static BulkCodecError badSignatureField() { return {Kind::badSignatureField}; }

  BulkCodecError(Kind k = Kind::noItems, std::uint64_t e = 0, std::uint64_t v = 0, std::string t = {})
      : kind(k), expected(e), value(v), text(std::move(t)) {}

  // After these the connection is not to be continued.
  bool isConnectionFatal() const { return kind == Kind::nonZeroOffset || kind == Kind::itemOutOfRange; }
  const char* what() const noexcept override { return "bulk control codec error"; }
  bool operator==(const BulkCodecError& o) const {
    return kind == o.kind && expected == o.expected && value == o.value && text == o.text;
  }
};

struct BulkControlCodec {
  using Bytes = std::vector<std::uint8_t>;
  using ByteView = std::span<const std::uint8_t>;

  static constexpr std::size_t offerHeaderLength = 176;
  static constexpr std::size_t signedRegionLength = 102;
  static constexpr std::size_t signatureFieldLength = 72;
  static constexpr std::size_t descriptorLengthOffset = 174;
  static constexpr std::size_t hashLength = 32;
  static constexpr std::size_t spkiLength = 32;
  static constexpr std::size_t maxOfferBytes = 4118;
  static constexpr std::size_t maxDescriptorLength = 3942;
  static constexpr std::size_t maxItems = 64;
  static constexpr std::size_t minDescriptorLength = 29;
  static constexpr std::size_t pullLength = 26;
  static constexpr std::size_t cancelLength = 17;
  static constexpr std::size_t statusLength = 26;

  struct DecodedOffer {
    BulkOffer offer;
    Bytes signedRegion;
  };

  static Bytes encodeOffer(const BulkOffer& offer);
  static Bytes signedRegion(const BulkOffer& offer);
  static DecodedOffer decodeOffer(ByteView bytes);
  static std::optional<Bytes> derSignature(ByteView paddedField);

  static Bytes encodePull(const BulkPull& pull);
  static BulkPull decodePull(ByteView bytes);
  static void checkPull(const BulkPull& pull, std::size_t itemCount);
  static Bytes encodeCancel(const BulkCancel& cancel);
  static BulkCancel decodeCancel(ByteView bytes);
  static Bytes encodeStatus(const BulkStatus& status);
  static BulkStatus decodeStatus(ByteView bytes);
};

}  // namespace Trelvani
