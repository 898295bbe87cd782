#pragma once
// The verdict on a TLS connection that asks to be a bulk channel beside a
// control connection, and on a control connection whose hello claims a role.
#include <functional>
#include <optional>
#include <string_view>

#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

struct BulkAdmissionRule {
  enum class RejectReason { role, nocontrol, pin, dup, gate };

  // Nothing in `rejected`: accepted as a bulk channel.
  struct Verdict {
    std::optional<RejectReason> rejected;

    static Verdict acceptBulk() { return {}; }
    static Verdict reject(RejectReason reason) { return Verdict{reason}; }
    bool isAcceptBulk() const { return !rejected; }
    bool operator==(const Verdict&) const = default;
  };

  using VerifiedControl = std::function<bool(Crypto::ByteView pin)>;

  // `hasVerifiedControl` says whether a verified control connection stands
  // for a pin; `matchedControlPin` is the pin of the control connection the
  // new one was matched with, if any.
  static Verdict deferredConnection(std::optional<HelloBodyV2::ChannelRole> authenticatedRole,
                                    std::optional<Crypto::ByteView> peerPin,
                                    const VerifiedControl& hasVerifiedControl,
                                    std::optional<Crypto::ByteView> matchedControlPin);
  // A control connection whose hello claims the bulk role is refused; the
  // control role raises no objection.
  static std::optional<Verdict> controlPath(HelloBodyV2::ChannelRole role);
};

// "role", "nocontrol", "pin", "dup", "gate".
std::string_view code(BulkAdmissionRule::RejectReason reason);

}  // namespace Trelvani
