/*
 * Samples enter through add, which trims the buffer; best then drops the stale ones for good
 * before it compares round trips.
 */
#include "Trelvani/Host/Network/ClockOffsetEstimator.h"

#include <algorithm>

namespace Trelvani {

bool ClockOffsetEstimator::isUsable(std::int64_t sampleAtUs, std::int64_t nowUs) {
  // Computed without overflow for any pair of values.
  if (nowUs <= sampleAtUs) return true;
  // Unsigned subtraction holds the widest gap, INT64_MAX minus INT64_MIN, which would overflow as
  // signed.
  return static_cast<std::uint64_t>(nowUs) - static_cast<std::uint64_t>(sampleAtUs) <=
         static_cast<std::uint64_t>(maxAgeUs);
}

std::optional<ClockOffsetEstimator::Sample> ClockOffsetEstimator::add(const Sample& sample) {
  samples_.push_back(sample);
  if (samples_.size() > capacity)
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - capacity));
  return best(sample.atUs);
}

std::optional<ClockOffsetEstimator::Sample> ClockOffsetEstimator::best(std::int64_t nowUs) {
  // Erased samples stay gone, even if a later call passes an earlier nowUs.
  std::erase_if(samples_, [nowUs](const Sample& s) { return !isUsable(s.atUs, nowUs); });
  if (samples_.empty()) return std::nullopt;
  return *std::min_element(samples_.begin(), samples_.end(),
                           [](const Sample& a, const Sample& b) { return a.rttUs < b.rttUs; });
}

}  // namespace Trelvani
