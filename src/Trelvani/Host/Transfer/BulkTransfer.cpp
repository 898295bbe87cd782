/*
 * Range-checks raw control types and payload kinds, and builds the receiver's own copy of an offer
 * with cleared executable flags and sanitized names.
 */
#include "Trelvani/Host/Transfer/BulkTransfer.h"

namespace Trelvani {

std::optional<BulkControlType> bulkControlTypeFromRaw(std::uint8_t raw) {
  if (raw < 0x31 || raw > 0x34) return std::nullopt;
  return static_cast<BulkControlType>(raw);
}

std::optional<BulkPayloadKind> bulkPayloadKindFromRaw(std::uint8_t raw) {
  if (raw < 1 || raw > 4) return std::nullopt;
  return static_cast<BulkPayloadKind>(raw);
}

TransferOffer TransferOffer::received(const BulkOffer& offer, std::vector<std::uint8_t> from, Date receivedAt,
                                     const IncomingFileNaming& naming) {
  TransferOffer kept{offer.sessionId, std::move(from), offer.kind, offer.items, receivedAt};
  // Works on the copied items, so the caller's offer stays unchanged; one refused name throws and
  // the whole copy is dropped.
  for (auto& item : kept.items) {
    item.execBit = false;
    try {
      item.name = naming.sanitizedName(item.name);
    } catch (const IncomingFileNameError& error) {
      throw TransferError::rejected(std::string(rawValue(error.rejection)));
    }
  }
  return kept;
}

}  // namespace Trelvani
