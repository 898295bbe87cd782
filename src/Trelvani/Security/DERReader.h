#pragma once
// A minimal reader of DER elements: one identifier octet, short or long
// (1 to 4 octets) definite lengths, contents bounded by the input's end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

struct DERReader {
  struct Range {
    std::ptrdiff_t lower = 0;
    std::ptrdiff_t upper = 0;  // one past the end
    bool operator==(const Range&) const = default;
  };
  struct TLV {
    std::uint8_t tag = 0;
    Range valueRange;
    Range fullRange;
  };

  explicit DERReader(Crypto::ByteView input, std::ptrdiff_t from = 0) : bytes(input.begin(), input.end()), pos(from) {}

  // Reads the element at `pos` and moves `pos` behind it. On nothing, `pos`
  // may already have moved; the caller gives up on the reader.
  std::optional<TLV> readTLV();
  // The bytes in `range`, which must lie within `bytes`.
  Crypto::Bytes slice(Range range) const;

  Crypto::Bytes bytes;
  std::ptrdiff_t pos = 0;
};

}  // namespace Trelvani
