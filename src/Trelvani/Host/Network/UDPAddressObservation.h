#pragma once
// Datagram source addresses as text (host part only, with a small
// process-wide cache), their comparison with the address expected for the
// peer and the sampling cadence; and whether an address learned from
// received datagrams replaces the one known beforehand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Network/SocketAddress.h"

namespace Trelvani {

struct UDPAddressObservation {
  static constexpr double sampleInterval = 5.0;
  static constexpr std::uint64_t describeCacheTTL = 30'000'000'000ull;
  static constexpr std::size_t describeCacheLimit = 64;

  static std::optional<std::string> normalize(const std::optional<std::string>& address);
  static bool isMismatch(const std::optional<std::string>& observed, const std::optional<std::string>& expected);
  static bool shouldSample(std::optional<Date> lastAt, Date now, bool mismatch, double interval = sampleInterval);
  static std::optional<std::string> describeUncached(const SocketAddress& address);
  // `now`: monotonic nanoseconds; the current value when left out.
  static std::optional<std::string> describe(const SocketAddress& address, std::optional<std::uint64_t> now = {});
  static int describeUncachedCount();
};

struct LearnedUDPEndpoint {
  static constexpr double maxAge = 10.0;

  static bool learnedIsFresh(std::optional<Date> learnedAt, Date now) {
    return learnedAt && secondsBetween(*learnedAt, now) < maxAge;
  }
  static bool isNewEndpoint(const std::optional<std::string>& observed, const std::optional<std::string>& current);
  static bool useLearned(std::optional<Date> learnedAt, Date now, bool hasSeed) {
    if (!learnedAt) return false;
    return !hasSeed || learnedIsFresh(learnedAt, now);
  }
};

}  // namespace Trelvani
