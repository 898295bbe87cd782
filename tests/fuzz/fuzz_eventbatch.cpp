// The event batch reader over arbitrary payloads: no crash, all or nothing,
// and every batch it reads writes back to the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Trelvani/Host/Protocol/EventBatch.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t base = 0;
  std::memcpy(&base, data, 8);
  const std::span<const std::uint8_t> payload(data + 8, size - 8);
  try {
    const auto batch = EventBatch::deserialize(payload, base);
    const auto written = batch.serialize();
    if (written.size() > payload.size() || !std::equal(written.begin(), written.end(), payload.begin())) std::abort();
    try {
      const auto events = batch.toInputEvents();
      if (events.size() != batch.events.size()) std::abort();
    } catch (const PacketError&) {
    }
  } catch (const PacketError&) {
  }
  return 0;
}
