/*
 * Decides from a connection's authenticated role, its pin and the control connections known for
 * that pin whether it may be a bulk channel, and if not, why. No state is kept: the caller
 * supplies all facts and acts on the verdict.
 */
#include "Trelvani/Network/BulkAdmissionRule.h"

#include <algorithm>

namespace Trelvani {

std::string_view code(BulkAdmissionRule::RejectReason reason) {
  using R = BulkAdmissionRule::RejectReason;
  switch (reason) {
    case R::role: return "role";
    case R::nocontrol: return "nocontrol";
    case R::pin: return "pin";
    case R::dup: return "dup";
    case R::gate: return "gate";
  }
  return "role";
}

BulkAdmissionRule::Verdict BulkAdmissionRule::deferredConnection(
    std::optional<HelloBodyV2::ChannelRole> authenticatedRole, std::optional<Crypto::ByteView> peerPin,
    const VerifiedControl& hasVerifiedControl, std::optional<Crypto::ByteView> matchedControlPin) {
  if (!authenticatedRole) return Verdict::reject(RejectReason::role);
  if (*authenticatedRole == HelloBodyV2::ChannelRole::control) return Verdict::reject(RejectReason::dup);
  // The length is settled before the pin is looked up or compared below.
  if (!peerPin || peerPin->size() != 32) return Verdict::reject(RejectReason::pin);
  // A verified control for this pin is enough to accept. From here on the matched pin only chooses
  // between two reasons for refusal.
  if (hasVerifiedControl && hasVerifiedControl(*peerPin)) return Verdict::acceptBulk();
  if (!matchedControlPin) return Verdict::reject(RejectReason::nocontrol);
  if (!std::ranges::equal(*matchedControlPin, *peerPin)) return Verdict::reject(RejectReason::pin);
  // The control connection's own peer, but that control is not verified.
  return Verdict::reject(RejectReason::nocontrol);
}

std::optional<BulkAdmissionRule::Verdict> BulkAdmissionRule::controlPath(HelloBodyV2::ChannelRole role) {
  if (role == HelloBodyV2::ChannelRole::bulk) return Verdict::reject(RejectReason::nocontrol);
  return std::nullopt;
}

}  // namespace Trelvani
