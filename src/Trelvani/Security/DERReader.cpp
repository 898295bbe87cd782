/*
 * Reads DER one element at a time from the reader's own copy of the input, reporting offsets that
 * slice turns into bytes. Children are not entered: pos lands behind the whole element, so they
 * need a reader started at its valueRange.lower.
 */
#include "Trelvani/Security/DERReader.h"

namespace Trelvani {

std::optional<DERReader::TLV> DERReader::readTLV() {
  const auto n = static_cast<std::ptrdiff_t>(bytes.size());
  if (pos < 0 || pos >= n) return std::nullopt;
  const std::ptrdiff_t start = pos;
  const std::uint8_t tag = bytes[static_cast<std::size_t>(pos++)];
  if (pos >= n) return std::nullopt;
  const std::uint8_t first = bytes[static_cast<std::size_t>(pos++)];
  std::uint64_t length = first;
  if (first >= 0x80) {
    const int k = first & 0x7F;
    // A count of 0 would be the indefinite length, which DER forbids.
    if (k < 1 || k > 4) return std::nullopt;
    if (n - pos < k) return std::nullopt;
    length = 0;
    for (int i = 0; i < k; ++i) length = (length << 8) | bytes[static_cast<std::size_t>(pos++)];
  }
  // Checking against the bytes left, before adding, keeps end within the input.
  if (length > static_cast<std::uint64_t>(n - pos)) return std::nullopt;
  const auto end = pos + static_cast<std::ptrdiff_t>(length);
  TLV tlv{tag, {pos, end}, {start, end}};
  pos = end;
  return tlv;
}

Crypto::Bytes DERReader::slice(Range range) const {
  return Crypto::Bytes(bytes.begin() + range.lower, bytes.begin() + range.upper);
}

}  // namespace Trelvani
