/*
 * Builds the events as plain values and leaves logging to the caller; an empty peer build shows as
 * "-" and adds no mismatch event.
 */
#include "Trelvani/Diagnostics/BuildMismatch.h"

namespace Trelvani::BuildMismatch {

std::vector<DiagEvent> events(const std::string& peer, const std::string& peerBuild, const std::string& mine) {
  const Fields fields = {{"peer", peer}, {"build", peerBuild.empty() ? "-" : peerBuild}, {"mine", mine}};
  std::vector<DiagEvent> out = {{"hello2.build", fields}};
  if (!peerBuild.empty() && peerBuild != mine) out.push_back({"fleet.buildmismatch", fields});
  return out;
}

}  // namespace Trelvani::BuildMismatch
