#pragma once
// One row of the host's set-up list of machines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Domain/PeerPlatform.h"

namespace Trelvani {

struct SetupMacRow {
  enum class State : std::uint8_t { connected, pairedReady, pairedAway, pairedHost, ready, renewPairing };

  std::string name;
  std::vector<std::vector<std::uint8_t>> pins;  // the key pins known for this machine
  State state = State::ready;
  std::optional<PeerPlatform> advertised;

  bool isPaired() const { return state != State::ready; }
  // A learned Mac gives way to what the row advertises; anything else stands.
  std::optional<PeerPlatform> platform(std::optional<PeerPlatform> learned) const {
    return learned == PeerPlatform::mac ? advertised : learned;
  }
  friend bool operator==(const SetupMacRow&, const SetupMacRow&) = default;
};

}  // namespace Trelvani
