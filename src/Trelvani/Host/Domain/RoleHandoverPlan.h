#pragma once
// Rules around a hand-over of the host role: whether it may start, the chain
// of machine names it carries, what a recipient does with it, the layout a new
// host rebuilds from the chain, and which role accepts which message. No
// state, no I/O. Names denote the same machine when their normalised forms
// (Device::normalizedName) are equal.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Domain/ConnectionState.h"
#include "Trelvani/Domain/Geometry.h"
#include "Trelvani/Domain/ScreenLayout.h"
#include "Trelvani/Protocol/RoleHandoverMessages.h"

namespace Trelvani {

namespace RoleMessageGate {
// 0x51 and 0x52 for a client from a live peer; 0x50 for a host from a live,
// connected peer; nothing else.
bool accepts(std::uint8_t eventType, DeviceRole role, bool fromLivePeer, bool peerConnected);
}  // namespace RoleMessageGate

namespace RoleHandoverPreflight {
// The German text that says why a hand-over may not start, or nothing.
std::optional<std::string> refusal(bool isHost, bool inProgress, const std::string& target, bool targetConnected,
                                   bool trustReadable, const std::vector<std::string>& offlineChainMembers,
                                   const std::vector<std::string>& connectionsWithoutPin);
}  // namespace RoleHandoverPreflight

struct RoleHandoverPlan {
  struct BecomeHost {
    std::vector<RoleHandoverPeer> trust;
    std::vector<std::string> chain;
    bool operator==(const BecomeHost&) const = default;
  };
  struct FollowNewHost {
    std::vector<RoleHandoverPeer> trust;
    bool operator==(const FollowNewHost&) const = default;
  };
  struct Ignore {
    std::string reason;
    bool operator==(const Ignore&) const = default;
  };
  std::variant<BecomeHost, FollowNewHost, Ignore> value;
  bool operator==(const RoleHandoverPlan&) const = default;

  // Names of the active screens ordered by origin x (stable); screens whose
  // id has no name are left out.
  static std::vector<std::string> chain(const ScreenLayout& layout, const std::map<std::string, std::string>& names);
  // Trusted machines that are not connected but in the layout, each once
  // under its first name.
  static std::vector<std::string> offlineChainMembers(const std::vector<std::string>& trustedNames,
                                                      const std::vector<std::string>& connectedNames,
                                                      const std::function<bool(const std::string&)>& isInLayout);
  static RoleHandoverPlan forRecipient(const RoleHandoverMessage& message, const std::string& localName);
};

// Which trust entries of a recipient's plan this side may take. A hand-over
// counts only when it came over the connection of the current host. Its
// peers are pins the sender vouches for under names of its choosing, so a
// pin becomes a trust entry only when this side trusts it already or the
// user confirms it; naming a third machine never hands that machine trust.
// Pins that are no 64-digit hex text are dropped.
struct RoleHandoverTrustRule {
  struct Verdict {
    std::optional<std::string> refusal;              // "not-current-host" or the plan's ignore reason
    std::vector<RoleHandoverPeer> alreadyTrusted;    // kept as they are
    std::vector<RoleHandoverPeer> needsConfirmation;  // only after the user says yes
    bool operator==(const Verdict&) const = default;
  };
  static Verdict judge(const RoleHandoverPlan& plan, bool fromCurrentHost,
                       const std::function<bool(const std::string& pinHex)>& isTrusted);
};

// The new host's layout from a hand-over chain: this machine as the host at
// (0, 0), the others beside it at whole multiples of its width, numbered
// outwards on the left and onwards on the right. Nothing when the chain does
// not hold this machine.
std::optional<ScreenLayout> screenLayoutFromChain(
    const std::vector<std::string>& chain, const std::string& localName, const std::string& localId, Size size,
    const std::function<std::string(const std::string&)>& idFor,
    const std::function<std::optional<std::string>(const std::string&)>& pinFor = {});

}  // namespace Trelvani
