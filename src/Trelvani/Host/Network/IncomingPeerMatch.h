#pragma once
// Which entry of the host's device table an incoming connection belongs to:
// by its source address, by its key pin through the known-peer book, and,
// once its hello has named the peer, whether it was matched to the wrong
// entry. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Host/Network/KnownPeers.h"

namespace Trelvani {

struct IncomingPeerMatch {
  enum class Tier { pinned, exact, zoneless, sole, guessed };
  enum class RankStage { exact, zoneless, transport, first };

  struct Result {
    int index = 0;
    Tier tier = Tier::exact;
    int candidates = 0;
    bool operator==(const Result&) const = default;
  };

  struct PinnedResolution {
    enum class Kind { listed, remembered };
    Kind kind = Kind::listed;
    int index = 0;
    int candidates = 0;
    std::optional<Device> device;  // remembered
    static PinnedResolution listed(int index, int candidates) { return {Kind::listed, index, candidates, {}}; }
    static PinnedResolution remembered(Device d) { return {Kind::remembered, 0, 0, std::move(d)}; }
    bool operator==(const PinnedResolution&) const = default;
  };

  struct HelloVerdict {
    // unconfirmed: the hello's name fits another entry, but the connection's
    // key pin does not vouch for that entry; the connection stays where it is.
    enum class Kind { rekey, ambiguous, sameMac, renameOnly, unconfirmed };
    Kind kind = Kind::sameMac;
    std::optional<Device> device;  // rekey
    int candidates = 0;            // ambiguous
    static HelloVerdict rekey(Device d) { return {Kind::rekey, std::move(d), 0}; }
    static HelloVerdict ambiguous(int n) { return {Kind::ambiguous, {}, n}; }
    static HelloVerdict sameMac() { return {Kind::sameMac}; }
    static HelloVerdict renameOnly() { return {Kind::renameOnly}; }
    static HelloVerdict unconfirmed() { return {Kind::unconfirmed}; }
    bool operator==(const HelloVerdict&) const = default;
  };

  static constexpr std::string_view deferredHow = "deferred";

  static std::optional<Result> find(std::string_view incomingIP, const std::vector<Device>& devices);
  static PinnedResolution resolvePinned(std::string_view incomingIP, const std::vector<Device>& devices,
                                        const KnownPeer& known);
  // `pinnedIds`: the identity ids of the known peer filed under the
  // connection's key pin (empty when the pin is not in the book). Only an
  // entry among them can take the connection over.
  static HelloVerdict helloCorrection(const Device& current, std::string_view helloName,
                                      const std::vector<Device>& devices, const std::unordered_set<UUID>& pinnedIds);

  static std::optional<std::string> normalize(const std::optional<std::string>& address);
  static bool isAdoptable(const Device& device);
  static std::optional<std::pair<int, RankStage>> exactOrZoneless(const std::vector<int>& candidates,
                                                                  std::string_view incomingIP,
                                                                  const std::vector<Device>& devices);
  static std::optional<std::pair<int, RankStage>> rank(const std::vector<int>& candidates, std::string_view incomingIP,
                                                       const std::vector<Device>& devices);
};

std::string_view rawValue(IncomingPeerMatch::Tier tier);

}  // namespace Trelvani
