#pragma once
// The stutter report (0x90, JSON): the receiving side's five-second summary
// of how smoothly input arrived, sent back to the host. Writing never fails
// (an encoding failure gives an empty payload); reading throws
// PacketError::unknownEventType for another type and
// PacketError::invalidPayload for a payload that does not decode or breaks
// the report's own rules.
#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Host/Domain/Ruckel.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

EventPacket toEventPacket(const RuckelReport& report);
RuckelReport toRuckelReport(const EventPacket& packet);

nlohmann::json toJson(const RuckelRadio& r);
nlohmann::json toJson(const RuckelLoad& l);
nlohmann::json toJson(const RuckelReport& r);
template <> RuckelRadio fromJson<RuckelRadio>(const nlohmann::json&);
template <> RuckelLoad fromJson<RuckelLoad>(const nlohmann::json&);
template <> RuckelReport fromJson<RuckelReport>(const nlohmann::json&);

}  // namespace Trelvani
