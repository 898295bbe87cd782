#pragma once
// Any one focus message, with its type code (0xF0 + the case's position) and
// its stream packet.
#include <cstdint>
#include <variant>

#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/FocusMessages.h"

namespace Trelvani {

enum class FocusRole { master, client };

struct FocusProtocolMessage {
  using Value = std::variant<GrantFocusMessage, FocusAcquiredMessage, ReleaseFocusMessage, ReleaseAckMessage,
                             DenyReleaseMessage, DenyFocusMessage, HeartbeatMessage, HeartbeatAckMessage,
                             FocusRevokedMessage, ScreenInfoMessage>;
  Value value;

  template <typename T>
  FocusProtocolMessage(T m) : value(std::move(m)) {}  // NOLINT: every record converts to a message

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  std::uint8_t eventType() const { return static_cast<std::uint8_t>(0xF0 + value.index()); }
  EventPacket toEventPacket() const;

  friend bool operator==(const FocusProtocolMessage&, const FocusProtocolMessage&) = default;
};

}  // namespace Trelvani
