// The JSON message readers of the fleet (update hint and status, wake) over
// arbitrary payloads: no crash, only PacketError, and whatever reads back is
// written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Host/Protocol/FleetUpdateMessages.h"
#include "Trelvani/Host/Protocol/FleetWakeMessage.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t types[] = {fleetUpdateHintType, fleetUpdateStatusType, fleetWakeType, 0x81};
  const EventPacket packet{types[data[0] % 4], 1, std::vector<std::uint8_t>(data + 1, data + size)};
  try {
    switch (data[0] % 3) {
      case 0: {
        const auto m = toFleetUpdateHintMessage(packet);
        if (toFleetUpdateHintMessage(toEventPacket(m)) != m) std::abort();
        break;
      }
      case 1: {
        const auto m = toFleetUpdateStatusMessage(packet);
        if (toFleetUpdateStatusMessage(toEventPacket(m)) != m) std::abort();
        break;
      }
      default: {
        const auto m = toFleetWakeMessage(packet);
        if (toFleetWakeMessage(toEventPacket(m)) != m) std::abort();
      }
    }
  } catch (const PacketError&) {
  }
  return 0;
}
