/*
 * Turns the hand-over messages into event packets and back, with JSON in between. Each struct has
 * one generic field list that both Json::write and Json::read are given, so the keys for writing
 * and reading cannot drift apart. Outgoing, toEventPacket builds the form with toJson and wraps it
 * under the message's type code; incoming, JsonPayload::read gets the packet, the expected type
 * code and the matching fromJson.
 */
#include "Trelvani/Protocol/RoleHandoverMessages.h"

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

namespace {
// When no packet can be made from the form, type and timestamp survive, so the result still shows
// which message it was meant to be.
EventPacket packetOrEmpty(std::uint8_t type, std::uint64_t timestamp, const nlohmann::json& form) {
  auto made = JsonPayload::packet(type, timestamp, form);
  if (made.ok()) return std::move(made).value();
  return EventPacket{type, timestamp, {}};
}

// The field lists, in reading order.
constexpr auto peerFields = [](auto& f, auto& m) {
  // The quoted keys are what peers exchange: renaming a struct member is harmless, renaming a key
  // is not. `auto&` also binds to a const message, which lets one list serve both directions.
  f.required("name", m.name);
  f.required("pinHex", m.pinHex);
};

constexpr auto requestFields = [](auto& f, auto& m) {
  f.required("requesterName", m.requesterName);
  f.required("timestamp", m.timestamp);
};

constexpr auto handoverFields = [](auto& f, auto& m) {
  f.required("newHostName", m.newHostName);
  f.required("oldHostName", m.oldHostName);
  // The elements are structs with a field list of their own, peerFields.
  f.required("peers", m.peers);
  f.required("chain", m.chain);
  f.required("timestamp", m.timestamp);
};

constexpr auto refusalFields = [](auto& f, auto& m) {
  f.required("reason", m.reason);
  f.required("timestamp", m.timestamp);
};
}  // namespace

nlohmann::json toJson(const RoleHandoverPeer& m) { return Json::write(m, peerFields); }
nlohmann::json toJson(const RoleHandoverRequestMessage& m) { return Json::write(m, requestFields); }
nlohmann::json toJson(const RoleHandoverMessage& m) { return Json::write(m, handoverFields); }
nlohmann::json toJson(const RoleHandoverRefusalMessage& m) { return Json::write(m, refusalFields); }

template <>
RoleHandoverPeer fromJson<RoleHandoverPeer>(const nlohmann::json& o) {
  return Json::read<RoleHandoverPeer>(o, "RoleHandoverPeer", peerFields);
}

template <>
RoleHandoverRequestMessage fromJson<RoleHandoverRequestMessage>(const nlohmann::json& o) {
  return Json::read<RoleHandoverRequestMessage>(o, "RoleHandoverRequestMessage", requestFields);
}

template <>
RoleHandoverMessage fromJson<RoleHandoverMessage>(const nlohmann::json& o) {
  return Json::read<RoleHandoverMessage>(o, "RoleHandoverMessage", handoverFields);
}

template <>
RoleHandoverRefusalMessage fromJson<RoleHandoverRefusalMessage>(const nlohmann::json& o) {
  return Json::read<RoleHandoverRefusalMessage>(o, "RoleHandoverRefusalMessage", refusalFields);
}

// The timestamp travels twice, in the packet and in the JSON form. On the way back fromJson sees
// only the form, so the message's field is filled from there.
EventPacket toEventPacket(const RoleHandoverRequestMessage& m) {
  return packetOrEmpty(TypeCode::roleHandoverRequest, m.timestamp, toJson(m));
}
EventPacket toEventPacket(const RoleHandoverMessage& m) {
  return packetOrEmpty(TypeCode::roleHandover, m.timestamp, toJson(m));
}
EventPacket toEventPacket(const RoleHandoverRefusalMessage& m) {
  return packetOrEmpty(TypeCode::roleHandoverRefusal, m.timestamp, toJson(m));
}

// Pick the reader by the packet's type: a hand-over (0x51) passed here throws instead of being
// read as a request (0x50).
RoleHandoverRequestMessage toRoleHandoverRequestMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::roleHandoverRequest, fromJson<RoleHandoverRequestMessage>);
}
RoleHandoverMessage toRoleHandoverMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::roleHandover, fromJson<RoleHandoverMessage>);
}
RoleHandoverRefusalMessage toRoleHandoverRefusalMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::roleHandoverRefusal, fromJson<RoleHandoverRefusalMessage>);
}

}  // namespace Trelvani
