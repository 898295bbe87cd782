/*
 * Orders the two pins by role before deriving the code: the initiator passes local then remote,
 * the responder remote then local, so both ends feed in the same sequence.
 */
#include "Trelvani/Security/TLSChannelBinding.h"

#include "Trelvani/Protocol/HelloAuth.h"

namespace Trelvani::TLSChannelBinding {

std::string shortAuthenticationString(HelloByteView exporter, HelloByteView localPin, HelloByteView remotePin,
                                      TLSPeerRole role) {
  const bool initiator = role == TLSPeerRole::initiator;
  return ShortAuthenticationString::digits(exporter, initiator ? localPin : remotePin,
                                           initiator ? remotePin : localPin);
}

}  // namespace Trelvani::TLSChannelBinding
