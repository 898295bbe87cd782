#pragma once
// The wire form of bulk frames: a 32-byte header ("BF", version 1, type,
// body length big-endian, session id, then item index, sequence number and
// flags little-endian) followed by the body; and a reader that cuts frames out
// of a byte stream arriving in arbitrary pieces.
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Trelvani/Host/Transfer/BulkFrame.h"

namespace Trelvani {

struct BulkFramerError : std::exception {
  enum class Kind { badMagic, unsupportedVersion, unknownType, bodyTooLarge, malformedBody, controlFrameOnBulkChannel };
  Kind kind = Kind::badMagic;
  std::uint64_t value = 0;                   // magic, version, type byte or length
  BulkFrameType frameType = BulkFrameType::data;  // malformedBody

  static BulkFramerError badMagic(std::uint16_t v) { return {Kind::badMagic, v}; }
  static BulkFramerError unsupportedVersion(std::uint8_t v) { return {Kind::unsupportedVersion, v}; }
  static BulkFramerError unknownType(std::uint8_t v) { return {Kind::unknownType, v}; }
  static BulkFramerError bodyTooLarge(std::uint64_t n) { return {Kind::bodyTooLarge, n}; }
  static BulkFramerError malformedBody(BulkFrameType t) { return {Kind::malformedBody, 0, t}; }
  static BulkFramerError controlFrameOnBulkChannel() { return {Kind::controlFrameOnBulkChannel}; }

  BulkFramerError(Kind k = Kind::badMagic, std::uint64_t v = 0, BulkFrameType t = BulkFrameType::data)
      : kind(k), value(v), frameType(t) {}
  std::string logReason() const;
  const char* what() const noexcept override { return "bulk framing error"; }
  bool operator==(const BulkFramerError& o) const {
    return kind == o.kind && value == o.value && (kind != Kind::malformedBody || frameType == o.frameType);
  }
};

struct BulkFramer {
  using Bytes = std::vector<std::uint8_t>;
  using ByteView = std::span<const std::uint8_t>;

  static constexpr std::size_t creditBodyLength = 4;
  static constexpr UUID nullSession{};

  struct Header {
    BulkFrameType type = BulkFrameType::data;
    long bodyLength = 0;
    UUID sessionId;
    std::uint16_t itemIndex = 0;
    std::uint32_t seq = 0;
    std::uint16_t flags = 0;
    bool operator==(const Header&) const = default;
  };

  // Throws bodyTooLarge for a body over 262,144 bytes.
  static Bytes encode(const BulkFrame& frame);
  // Exactly 32 bytes (std::invalid_argument otherwise). Throws BulkFramerError.
  static Header parseHeader(ByteView header);
  static BulkFrame creditFrame(std::uint32_t credits, const UUID& session);
  static std::uint32_t credits(const BulkFrame& frame);
  static BulkFrame abortFrame(std::optional<BulkCancelReason> reason);
  static std::optional<BulkCancelReason> abortReason(const BulkFrame& frame);
};

// One per byte stream. After the first framing error every call throws it.
class BulkFrameReader {
 public:
  BulkFrameReader();
  explicit BulkFrameReader(BulkFramerError failed);

  const std::optional<BulkFramerError>& failed() const { return failed_; }
  std::size_t bytesWanted() const;
  // The frames the piece completes, in stream order. Throws BulkFramerError.
  std::vector<BulkFrame> consume(BulkFramer::ByteView bytes);

 private:
  std::vector<std::uint8_t> headerBuffer_;
  std::optional<BulkFramer::Header> header_;
  std::vector<std::uint8_t> body_;
  std::size_t bodyFilled_ = 0;
  std::optional<BulkFramerError> failed_;
};

}  // namespace Trelvani
