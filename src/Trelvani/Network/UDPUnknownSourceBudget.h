#pragma once
// Rate budget for datagrams from sources not known to belong to the peer:
// 4 at once and 50 a second per source (16 sources tracked), 64 at once and
// 400 a second in all. The per-source check comes first, so one noisy source
// does not drain the shared bucket.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Trelvani/Network/UDPSourceAddress.h"

namespace Trelvani {

struct UDPTokenBucket {
  double tokens = 0;
  std::optional<std::uint64_t> lastNs;

  std::uint64_t lastUsedNs() const { return lastNs.value_or(0); }
  // Adds rate tokens per elapsed second, up to burst; notes the time even when
  // it did not move forward.
  void refill(std::uint64_t nowNs, double burst, double rate);
  void spend() { tokens -= 1; }
};

class UDPUnknownSourceBudget {
 public:
  static constexpr double perSourceBurst = 4.0;
  static constexpr double perSourceRate = 50.0;
  static constexpr double globalBurst = 64.0;
  static constexpr double globalRate = 400.0;
  static constexpr std::size_t slots = 16;

  UDPUnknownSourceBudget();

  // True when the datagram may go on; a refusal spends nothing. A datagram
  // without a usable address is charged to the shared bucket only.
  bool take(const std::optional<UDPSourceAddress>& address, std::uint64_t nowNs);

 private:
  std::size_t slot(const UDPSourceAddress& address);

  UDPTokenBucket global_;
  std::array<std::optional<UDPSourceAddress>, slots> addresses_{};
  std::array<UDPTokenBucket, slots> buckets_{};
};

}  // namespace Trelvani
