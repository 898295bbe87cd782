#include "Trelvani/Protocol/MouseYieldMessage.h"

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

nlohmann::json toJson(const MouseYieldMessage& m) {
  return {{"holdMs", m.holdMs}, {"trigger", m.trigger}, {"timestamp", m.timestamp}};
}

template <>
MouseYieldMessage fromJson<MouseYieldMessage>(const nlohmann::json& o) {
  Json::object(o, "MouseYieldMessage");
  return {Json::field<std::int64_t>(o, "holdMs"), Json::field<std::string>(o, "trigger"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

PacketResult<EventPacket> toEventPacket(const MouseYieldMessage& m) {
  return JsonPayload::packet(TypeCode::mouseYield, m.timestamp, toJson(m));
}

MouseYieldMessage toMouseYieldMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::mouseYield, fromJson<MouseYieldMessage>);
}

}  // namespace Trelvani
