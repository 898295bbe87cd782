#pragma once
// The client's notice that it holds back the host's pointer input (0x60).
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

struct MouseYieldMessage {
  std::int64_t holdMs = 0;  // 0: the hold was lifted
  std::string trigger;      // "local-pointer", "grant-bounce", "cleared"
  std::uint64_t timestamp = 0;
  friend bool operator==(const MouseYieldMessage&, const MouseYieldMessage&) = default;
};

// See JsonPayload::packet for the refusal of an oversize form.
PacketResult<EventPacket> toEventPacket(const MouseYieldMessage& m);
// Throws PacketError: unknownEventType for any code but 0x60,
// invalidPayload for a payload that is not the message.
MouseYieldMessage toMouseYieldMessage(const EventPacket& p);

nlohmann::json toJson(const MouseYieldMessage& m);
template <> MouseYieldMessage fromJson<MouseYieldMessage>(const nlohmann::json&);

}  // namespace Trelvani
