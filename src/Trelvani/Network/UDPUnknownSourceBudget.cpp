/*
 * Meters datagrams with token buckets: take refills the shared bucket and the sender's own, then
 * spends a token from both only when each has one.
 */
#include "Trelvani/Network/UDPUnknownSourceBudget.h"

#include <algorithm>

namespace Trelvani {

void UDPTokenBucket::refill(std::uint64_t nowNs, double burst, double rate) {
  // The first call has no earlier time to measure from and only notes it. Later, 10 ms at 50 a
  // second adds half a token.
  if (lastNs && nowNs > *lastNs)
    tokens = std::min(static_cast<double>(nowNs - *lastNs) / 1e9 * rate + tokens, burst);
  lastNs = nowNs;
}

UDPUnknownSourceBudget::UDPUnknownSourceBudget() {
  global_.tokens = globalBurst;
  for (auto& b : buckets_) b.tokens = perSourceBurst;
}

std::size_t UDPUnknownSourceBudget::slot(const UDPSourceAddress& address) {
  for (std::size_t i = 0; i < slots; ++i) {
    // Slots fill in order and are never emptied, so a free one proves the address is not stored
    // further on.
    if (!addresses_[i]) {
      addresses_[i] = address;
      buckets_[i] = UDPTokenBucket{perSourceBurst, std::nullopt};
      return i;
    }
    if (*addresses_[i] == address) return i;
  }
  std::size_t victim = 0;
  // Evicts the least recently used source; on a tie the lowest index goes.
  for (std::size_t i = 1; i < slots; ++i)
    if (buckets_[i].lastUsedNs() < buckets_[victim].lastUsedNs()) victim = i;
  addresses_[victim] = address;
  buckets_[victim] = UDPTokenBucket{perSourceBurst, std::nullopt};
  return victim;
}

bool UDPUnknownSourceBudget::take(const std::optional<UDPSourceAddress>& address, std::uint64_t nowNs) {
  global_.refill(nowNs, globalBurst, globalRate);
  if (!address) {
    if (global_.tokens < 1) return false;
    global_.spend();
    return true;
  }
  auto& bucket = buckets_[slot(*address)];
  bucket.refill(nowNs, perSourceBurst, perSourceRate);
  if (bucket.tokens < 1 || global_.tokens < 1) return false;
  bucket.spend();
  global_.spend();
  return true;
}

}  // namespace Trelvani
