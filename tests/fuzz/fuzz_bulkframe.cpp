// The bulk frame reader over arbitrary bytes in arbitrary pieces: no crash,
// frames only within the limits, sticky errors, and every frame written back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Trelvani/Host/Transfer/BulkFramer.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 48;
  BulkFrameReader reader;
  std::vector<std::uint8_t> rewritten;
  for (std::size_t at = 1; at < size; at += step) {
    const std::size_t n = std::min(step, size - at);
    try {
      for (const auto& frame : reader.consume({data + at, n})) {
        if (frame.body.size() > BulkFrame::maxBody) std::abort();
        const auto bytes = BulkFramer::encode(frame);
        rewritten.insert(rewritten.end(), bytes.begin(), bytes.end());
        try {
          (void)BulkFramer::credits(frame);
        } catch (const BulkFramerError&) {
        }
        try {
          (void)BulkFramer::abortReason(frame);
        } catch (const BulkFramerError&) {
        }
      }
    } catch (const BulkFramerError& error) {
      if (!reader.failed() || !(*reader.failed() == error) || error.logReason().empty()) std::abort();
      break;
    }
  }
  // What the reader delivered is exactly the start of the input.
  if (rewritten.size() > size - 1 || !std::equal(rewritten.begin(), rewritten.end(), data + 1)) std::abort();
  return 0;
}
