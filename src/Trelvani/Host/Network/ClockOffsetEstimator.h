#pragma once
// Keeps the last 16 clock-offset samples of the UDP echo and picks the one
// with the shortest round trip among those at most 30 s old.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Trelvani {

class ClockOffsetEstimator {
 public:
  static constexpr std::size_t capacity = 16;
  static constexpr std::int64_t maxAgeUs = 30'000'000;

  struct Sample {
    std::int64_t offsetUs = 0;  // estimated offset of the peer's clock
    std::int64_t rttUs = 0;     // round trip of the exchange
    std::int64_t atUs = 0;      // when it was taken, on the owner's clock
    bool operator==(const Sample&) const = default;
  };

  // Adds a sample (dropping the oldest beyond 16) and gives the best usable one
  // as of the sample's own time.
  std::optional<Sample> add(const Sample& sample);
  // Forgets samples older than 30 s (samples from the future stay), then gives
  // the one with the smallest round trip, the oldest among equals.
  std::optional<Sample> best(std::int64_t nowUs);
  static bool isUsable(std::int64_t sampleAtUs, std::int64_t nowUs);
  void reset() { samples_.clear(); }

  const std::vector<Sample>& samples() const { return samples_; }

 private:
  std::vector<Sample> samples_;  // oldest first
};

}  // namespace Trelvani
