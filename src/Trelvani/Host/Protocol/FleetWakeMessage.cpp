/*
 * Turns the wake notice into a JSON event packet and back, with one field list serving both
 * directions.
 */
#include "Trelvani/Host/Protocol/FleetWakeMessage.h"

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

// The fields, in reading order.
constexpr auto fleetWakeFields = [](auto& f, auto& m) {
  // All three fields are required, so a form lacking one does not decode.
  f.required("why", m.why);
  f.required("idleS", m.idleS);
  f.required("timestamp", m.timestamp);
};

nlohmann::json toJson(const FleetWakeMessage& m) { return Json::write(m, fleetWakeFields); }

template <>
FleetWakeMessage fromJson<FleetWakeMessage>(const nlohmann::json& o) {
  return Json::read<FleetWakeMessage>(o, "FleetWakeMessage", fleetWakeFields);
}

EventPacket toEventPacket(const FleetWakeMessage& m) {
  auto made = JsonPayload::packet(fleetWakeType, m.timestamp, toJson(m));
  // If building fails, the fallback below still carries the type and timestamp, only without a
  // payload.
  if (made.ok()) return std::move(made).value();
  return EventPacket{fleetWakeType, m.timestamp, {}};
}

FleetWakeMessage toFleetWakeMessage(const EventPacket& p) {
  return JsonPayload::read(p, fleetWakeType, fromJson<FleetWakeMessage>);
}

}  // namespace Trelvani
