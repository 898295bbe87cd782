#pragma once
// The host role's hand-over messages: a request to take the role over (0x50),
// the hand-over itself (0x51) and a refusal (0x52), all JSON. Writers never
// fail (a form that cannot be encoded or is too long gives an empty payload);
// readers throw PacketError::unknownEventType for another type and
// PacketError::invalidPayload for a payload that does not decode.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

struct RoleHandoverPeer {
  std::string name;
  std::string pinHex;  // the machine's SPKI pin as lower-case hex
  friend bool operator==(const RoleHandoverPeer&, const RoleHandoverPeer&) = default;
};

struct RoleHandoverRequestMessage {
  std::string requesterName;
  std::uint64_t timestamp = 0;
  friend bool operator==(const RoleHandoverRequestMessage&, const RoleHandoverRequestMessage&) = default;
};

struct RoleHandoverMessage {
  std::string newHostName;
  std::string oldHostName;
  std::vector<RoleHandoverPeer> peers;
  std::vector<std::string> chain;  // machine names, left to right
  std::uint64_t timestamp = 0;
  friend bool operator==(const RoleHandoverMessage&, const RoleHandoverMessage&) = default;
};

struct RoleHandoverRefusalMessage {
  std::string reason;
  std::uint64_t timestamp = 0;
  friend bool operator==(const RoleHandoverRefusalMessage&, const RoleHandoverRefusalMessage&) = default;
};

EventPacket toEventPacket(const RoleHandoverRequestMessage& m);
EventPacket toEventPacket(const RoleHandoverMessage& m);
EventPacket toEventPacket(const RoleHandoverRefusalMessage& m);

RoleHandoverRequestMessage toRoleHandoverRequestMessage(const EventPacket& p);
RoleHandoverMessage toRoleHandoverMessage(const EventPacket& p);
RoleHandoverRefusalMessage toRoleHandoverRefusalMessage(const EventPacket& p);

nlohmann::json toJson(const RoleHandoverPeer& m);
nlohmann::json toJson(const RoleHandoverRequestMessage& m);
nlohmann::json toJson(const RoleHandoverMessage& m);
nlohmann::json toJson(const RoleHandoverRefusalMessage& m);
template <> RoleHandoverPeer fromJson<RoleHandoverPeer>(const nlohmann::json&);
template <> RoleHandoverRequestMessage fromJson<RoleHandoverRequestMessage>(const nlohmann::json&);
template <> RoleHandoverMessage fromJson<RoleHandoverMessage>(const nlohmann::json&);
template <> RoleHandoverRefusalMessage fromJson<RoleHandoverRefusalMessage>(const nlohmann::json&);

}  // namespace Trelvani
