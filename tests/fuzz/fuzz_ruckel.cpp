// The stutter report reader over arbitrary payloads: whatever it accepts
// keeps the report's own rules and writes back to an equal report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Protocol/PacketError.h"
#include "Trelvani/Host/Protocol/RuckelReportMessage.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const EventPacket packet{0x90, 0, EventPacket::Bytes(data, data + size)};
  RuckelReport report;
  try {
    report = toRuckelReport(packet);
  } catch (const PacketError&) {
    return 0;
  }
  if (report.onsetsMs.size() > 32 || report.onsetsMs.size() != report.bigStallMs.size() || report.activeMs < 0 ||
      report.bigStalls > report.stalls)
    std::abort();
  (void)report.level();
  if (report.load) (void)report.load->perCore();
  const EventPacket again = toEventPacket(report);
  if (!again.payload.empty() && !(toRuckelReport(again) == report)) std::abort();
  return 0;
}
