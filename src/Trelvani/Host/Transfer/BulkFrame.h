#pragma once
// One frame of the bulk channel (the second connection between two
// machines): data chunks of a transfer item, credits for a session, aborts.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

enum class BulkFrameType : std::uint8_t { data = 1, credit = 2, abort = 3 };
std::optional<BulkFrameType> bulkFrameTypeFromRaw(std::uint8_t raw);
std::string_view name(BulkFrameType type);  // "data", "credit", "abort"

enum class BulkCancelReason : std::uint8_t {
  superseded = 1,
  userCancelled = 2,
  expired = 3,
  hashMismatch = 4,
  quota = 5,
  linkLost = 6,
  dragAborted = 7,
  receiverFailed = 8,
  protocolError = 9,
};
std::optional<BulkCancelReason> bulkCancelReasonFromRaw(std::uint8_t raw);

struct BulkFrame {
  static constexpr std::uint16_t magic = 0x4246;  // "BF"
  static constexpr std::uint8_t version = 1;
  static constexpr std::size_t headerLength = 32;
  static constexpr std::size_t maxBody = 262'144;
  static constexpr std::uint16_t flagLastChunk = 1;
  static constexpr std::uint16_t flagHashTrailer = 2;

  BulkFrameType type = BulkFrameType::data;
  UUID sessionId;
  std::uint16_t itemIndex = 0;
  std::uint32_t seq = 0;
  std::uint16_t flags = 0;
  std::vector<std::uint8_t> body;

  bool operator==(const BulkFrame&) const = default;
};

}  // namespace Trelvani
