/*
 * Maps raw bytes to frame types and cancel reasons by a range check ahead of the cast, so the
 * bounds must change together with the enum values.
 */
#include "Trelvani/Host/Transfer/BulkFrame.h"

namespace Trelvani {

std::optional<BulkFrameType> bulkFrameTypeFromRaw(std::uint8_t raw) {
  if (raw < 1 || raw > 3) return std::nullopt;
  return static_cast<BulkFrameType>(raw);
}

std::string_view name(BulkFrameType type) {
  switch (type) {
    case BulkFrameType::data: return "data";
    case BulkFrameType::credit: return "credit";
    case BulkFrameType::abort: return "abort";
  }
  return "data";
}

std::optional<BulkCancelReason> bulkCancelReasonFromRaw(std::uint8_t raw) {
  if (raw < 1 || raw > 9) return std::nullopt;
  return static_cast<BulkCancelReason>(raw);
}

}  // namespace Trelvani
