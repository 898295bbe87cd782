#include "Trelvani/Protocol/RoleHandoverMessages.h"

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

namespace {
EventPacket packetOrEmpty(std::uint8_t type, std::uint64_t timestamp, const nlohmann::json& form) {
  auto made = JsonPayload::packet(type, timestamp, form);
  if (made.ok()) return std::move(made).value();
  return EventPacket{type, timestamp, {}};
}
}  // namespace

nlohmann::json toJson(const RoleHandoverPeer& m) { return {{"name", m.name}, {"pinHex", m.pinHex}}; }

nlohmann::json toJson(const RoleHandoverRequestMessage& m) {
  return {{"requesterName", m.requesterName}, {"timestamp", m.timestamp}};
}

nlohmann::json toJson(const RoleHandoverMessage& m) {
  nlohmann::json peers = nlohmann::json::array();
  for (const auto& p : m.peers) peers.push_back(toJson(p));
  return {{"newHostName", m.newHostName}, {"oldHostName", m.oldHostName}, {"peers", peers},
          {"chain", m.chain},             {"timestamp", m.timestamp}};
}

nlohmann::json toJson(const RoleHandoverRefusalMessage& m) {
  return {{"reason", m.reason}, {"timestamp", m.timestamp}};
}

template <>
RoleHandoverPeer fromJson<RoleHandoverPeer>(const nlohmann::json& o) {
  Json::object(o, "RoleHandoverPeer");
  return {Json::field<std::string>(o, "name"), Json::field<std::string>(o, "pinHex")};
}

template <>
RoleHandoverRequestMessage fromJson<RoleHandoverRequestMessage>(const nlohmann::json& o) {
  Json::object(o, "RoleHandoverRequestMessage");
  return {Json::field<std::string>(o, "requesterName"), Json::field<std::uint64_t>(o, "timestamp")};
}

template <>
RoleHandoverMessage fromJson<RoleHandoverMessage>(const nlohmann::json& o) {
  Json::object(o, "RoleHandoverMessage");
  RoleHandoverMessage m;
  m.newHostName = Json::field<std::string>(o, "newHostName");
  m.oldHostName = Json::field<std::string>(o, "oldHostName");
  const auto& peers = Json::member(o, "peers");
  if (!peers.is_array()) throw DecodingError(DecodingError::typeMismatch, "peers");
  for (const auto& p : peers) m.peers.push_back(fromJson<RoleHandoverPeer>(p));
  const auto& chain = Json::member(o, "chain");
  if (!chain.is_array()) throw DecodingError(DecodingError::typeMismatch, "chain");
  for (const auto& c : chain) m.chain.push_back(Json::as<std::string>(c, "chain"));
  m.timestamp = Json::field<std::uint64_t>(o, "timestamp");
  return m;
}

template <>
RoleHandoverRefusalMessage fromJson<RoleHandoverRefusalMessage>(const nlohmann::json& o) {
  Json::object(o, "RoleHandoverRefusalMessage");
  return {Json::field<std::string>(o, "reason"), Json::field<std::uint64_t>(o, "timestamp")};
}

EventPacket toEventPacket(const RoleHandoverRequestMessage& m) {
  return packetOrEmpty(TypeCode::roleHandoverRequest, m.timestamp, toJson(m));
}
EventPacket toEventPacket(const RoleHandoverMessage& m) {
  return packetOrEmpty(TypeCode::roleHandover, m.timestamp, toJson(m));
}
EventPacket toEventPacket(const RoleHandoverRefusalMessage& m) {
  return packetOrEmpty(TypeCode::roleHandoverRefusal, m.timestamp, toJson(m));
}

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
