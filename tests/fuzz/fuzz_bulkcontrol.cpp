// The bulk control decoders over arbitrary bytes: no crash, only the codec's
// own error, and every decoded message writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Host/Transfer/BulkControlCodec.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        const auto decoded = BulkControlCodec::decodeOffer(bytes);
        if (decoded.signedRegion.size() != BulkControlCodec::signedRegionLength) std::abort();
        if (BulkControlCodec::encodeOffer(decoded.offer) != std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
          std::abort();
        break;
      }
      case 1: {
        const auto pull = BulkControlCodec::decodePull(bytes);
        if (BulkControlCodec::encodePull(pull) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
        BulkControlCodec::checkPull(pull, data[0] / 4);
        break;
      }
      case 2: {
        const auto cancel = BulkControlCodec::decodeCancel(bytes);
        if (BulkControlCodec::encodeCancel(cancel) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
        break;
      }
      default: {
        const auto status = BulkControlCodec::decodeStatus(bytes);
        if (BulkControlCodec::encodeStatus(status) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
      }
    }
  } catch (const BulkCodecError&) {
  }
  return 0;
}
