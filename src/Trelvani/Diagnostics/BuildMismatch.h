#pragma once
// The events that report a peer's build next to this program's own.
#include <string>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"

namespace Trelvani::BuildMismatch {

// "hello2.build" always; "fleet.buildmismatch" as well when the peer named a
// build that differs from `mine`.
std::vector<DiagEvent> events(const std::string& peer, const std::string& peerBuild, const std::string& mine);

}  // namespace Trelvani::BuildMismatch
