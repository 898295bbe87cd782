/*
 * Carries the wake message as a JSON packet in both directions, with toJson and fromJson sharing
 * the same three keys.
 */
#include "Trelvani/Protocol/FleetWakeMessage.h"

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

nlohmann::json toJson(const FleetWakeMessage& m) {
  return {{"why", m.why}, {"idleS", m.idleS}, {"timestamp", m.timestamp}};
}

template <>
FleetWakeMessage fromJson<FleetWakeMessage>(const nlohmann::json& o) {
  Json::object(o, "FleetWakeMessage");
  return {Json::field<std::string>(o, "why"), Json::field<std::int64_t>(o, "idleS"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

EventPacket toEventPacket(const FleetWakeMessage& m) {
  auto made = JsonPayload::packet(fleetWakeType, m.timestamp, toJson(m));
  if (made.ok()) return std::move(made).value();
  // A failed JSON packet becomes one with an empty payload, so the sender gets no error, just the
  // type and timestamp.
  return EventPacket{fleetWakeType, m.timestamp, {}};
}

FleetWakeMessage toFleetWakeMessage(const EventPacket& p) {
  return JsonPayload::read(p, fleetWakeType, fromJson<FleetWakeMessage>);
}

}  // namespace Trelvani
