#pragma once
// Sliding window over the last 1,024 counters below the highest one accepted.
// The bits form a ring indexed by the low ten bits of the counter.
#include <array>
#include <cstdint>
#include <optional>

namespace Trelvani {

class UDPReplayWindow {
 public:
  static constexpr std::uint64_t size = 1024;
  enum class Verdict { fresh, replay, tooOld };

  Verdict check(std::uint64_t counter) const;
  // Records a counter. Inside the window it only sets the counter's bit;
  // below the window it changes nothing.
  void commit(std::uint64_t counter);
  std::optional<std::uint64_t> highest() const { return highest_; }

 private:
  bool isSet(std::uint64_t counter) const;
  void set(std::uint64_t counter);
  void clear(std::uint64_t counter);

  std::optional<std::uint64_t> highest_;
  std::array<std::uint64_t, 16> bits_{};
};

}  // namespace Trelvani
