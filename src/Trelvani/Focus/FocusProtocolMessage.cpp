/*
 * Packs the held focus message through the toEventPacket overload for its type.
 */
#include "Trelvani/Focus/FocusProtocolMessage.h"

namespace Trelvani {

EventPacket FocusProtocolMessage::toEventPacket() const {
  return std::visit([](const auto& m) { return Trelvani::toEventPacket(m); }, value);
}

}  // namespace Trelvani
