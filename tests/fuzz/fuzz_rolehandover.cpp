// The role hand-over readers (request, hand-over, refusal) over arbitrary
// payloads: no crash and only PacketError; whatever reads back is written
// and read again unchanged; and a hand-over that reads gives a plan and a
// trust verdict for each machine it names without failing. The first byte
// picks the packet type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Host/Domain/RoleHandoverPlan.h"
#include "Trelvani/Protocol/RoleHandoverMessages.h"

using namespace Trelvani;

namespace {

template <typename Message, typename Reader>
void wiederGelesen(const Message& m, Reader lies) {
  const EventPacket packet = toEventPacket(m);
  if (packet.payload.empty()) return;  // too long once written
  if (lies(packet) != m) std::abort();
}

void plaene(const RoleHandoverMessage& m) {
  std::vector<std::string> namen{m.newHostName, m.oldHostName, ""};
  for (const auto& p : m.peers) namen.push_back(p.name);
  for (const auto& name : namen) {
    const auto plan = RoleHandoverPlan::forRecipient(m, name);
    for (const bool vomHost : {true, false}) {
      const auto urteil =
          RoleHandoverTrustRule::judge(plan, vomHost, [](const std::string& pin) { return pin.size() % 2 == 0; });
      if (!vomHost && !urteil.refusal) std::abort();  // only the current host's hand-over counts
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t types[] = {0x50, 0x51, 0x52, 0x53};
  const EventPacket packet{types[data[0] % 4], 1, std::vector<std::uint8_t>(data + 1, data + size)};
  try {
    switch ((data[0] / 4) % 3) {
      case 0: wiederGelesen(toRoleHandoverRequestMessage(packet), toRoleHandoverRequestMessage); break;
      case 1: {
        const auto m = toRoleHandoverMessage(packet);
        wiederGelesen(m, toRoleHandoverMessage);
        plaene(m);
        break;
      }
      default: wiederGelesen(toRoleHandoverRefusalMessage(packet), toRoleHandoverRefusalMessage);
    }
  } catch (const PacketError&) {
  }
  return 0;
}
