/*
 * Splits a redial into two independent questions, each answered by static functions without state.
 * The pacing functions take seconds since the last dial started, where nullopt means there was
 * none. choose returns a Target that pairs the device record with the route by which it was
 * picked, or nullopt when there is nothing to dial.
 */
#pragma once
// Redialling a peer whose link dropped: how soon (PeerRedialPacing) and
// where (RedialTarget): the last live address, the announced service entry,
// or the peer's multicast-DNS host name. Pure rules.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Network/TransportMode.h"

namespace Trelvani {

struct PeerRedialPacing {
  // Counted from one start to the next, so time spent in a slow, failing dial is credited against
  // the wait.
  static constexpr double minStartInterval = 30;
  static constexpr double gapSeconds = 1;
  static constexpr double lifeSignMinInterval = 3;

  static double delayAfterFailedDial(std::optional<double> sinceLastStart, bool afterYield = false);
  // Much shorter than the 30-second spacing: a sign of life permits a dial 3 seconds after the
  // last start.
  static bool mayDialOnLifeSign(std::optional<double> sinceLastStart) {
    return !sinceLastStart || *sinceLastStart >= lifeSignMinInterval;
  }
};

struct RedialTarget {
  enum class Via { ip, bonjour, hostname };
  static std::string_view rawValue(Via via);
  static std::optional<Via> viaFromRaw(std::string_view raw);

  struct Target {
    Device device;
    Via via = Via::ip;
    bool operator==(const Target&) const = default;
  };

  static std::optional<Target> choose(const std::optional<Device>& lastLive, const std::optional<Device>& discovered,
                                      bool lastIPDialFailed = false);
  static std::optional<std::string> dialableAddress(const Device& device);
  static bool carriesRoutableAddress(const Device& device);
  static std::optional<std::string> mdnsHostName(const Device& device);
  static std::optional<Device> hostnameFallback(const Device& device);
  static std::optional<Device> preferredDiscoveredEntry(const std::vector<Device>& entries, bool awdlUp,
                                                        std::optional<TransportMode> forced);
};

}  // namespace Trelvani
