#pragma once
// What is known of a peer's trust when it calls.
#include <cstdint>

namespace Trelvani {

struct OneSidedPairingRule {
  enum class PeerTrust : std::uint8_t { known = 0, unknown = 1, unavailable = 2 };
};

}  // namespace Trelvani
