/*
 * Carries a MouseYieldMessage to and from a packet through one field list that serves both
 * directions.
 */
#include "Trelvani/Protocol/MouseYieldMessage.h"

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

// The fields, in reading order.
constexpr auto mouseYieldFields = [](auto& f, auto& m) {
  f.required("holdMs", m.holdMs);
  f.required("trigger", m.trigger);
  f.required("timestamp", m.timestamp);
};

nlohmann::json toJson(const MouseYieldMessage& m) { return Json::write(m, mouseYieldFields); }

template <>
MouseYieldMessage fromJson<MouseYieldMessage>(const nlohmann::json& o) {
  return Json::read<MouseYieldMessage>(o, "MouseYieldMessage", mouseYieldFields);
}

PacketResult<EventPacket> toEventPacket(const MouseYieldMessage& m) {
  // The timestamp travels twice, in the packet's own field and in the JSON; toMouseYieldMessage
  // takes it from the JSON alone.
  return JsonPayload::packet(TypeCode::mouseYield, m.timestamp, toJson(m));
}

MouseYieldMessage toMouseYieldMessage(const EventPacket& p) {
  // A failure in the field list, such as a missing trigger, reaches the caller as
  // PacketError::invalidPayload.
  return JsonPayload::read(p, TypeCode::mouseYield, fromJson<MouseYieldMessage>);
}

}  // namespace Trelvani
