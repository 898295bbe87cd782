#pragma once
// Counters of the receive side of the sealed UDP channel: why datagrams were
// dropped, how many opened, and how long each decryption took; and the
// throttle that limits the drop log line to one per 5 s.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Trelvani/Diagnostics/DiagLog.h"

namespace Trelvani {

// In the order of the checks of the inbound filter.
enum class UDPAEADDropReason { foreignSource, badMarker, noKey, epoch, replay, badTag };
inline constexpr std::array<UDPAEADDropReason, 6> allUDPAEADDropReasons = {
    UDPAEADDropReason::foreignSource, UDPAEADDropReason::badMarker, UDPAEADDropReason::noKey,
    UDPAEADDropReason::epoch,         UDPAEADDropReason::replay,    UDPAEADDropReason::badTag};
// "foreign_src", "badmarker", "nokey", "badepoch", "replay", "badtag".
std::string_view code(UDPAEADDropReason reason);
std::optional<UDPAEADDropReason> dropReasonFromCode(std::string_view code);

// Decryption times: 1 µs buckets below 100 µs, 10 µs below 1 ms, 100 µs below
// 10 ms, and one open bucket above.
class UDPOpenDurationHistogram {
 public:
  static constexpr std::size_t bucketCount = 281;

  void record(std::uint64_t ns);
  void merge(const UDPOpenDurationHistogram& other);
  void reset() { *this = {}; }
  // The upper bound in µs of the bucket holding the rank ceil(count * p);
  // nothing when empty.
  std::optional<std::uint64_t> percentileMicros(double p) const;
  static std::uint64_t upperBoundMicros(std::size_t bucket);

  const std::array<std::uint32_t, bucketCount>& buckets() const { return buckets_; }
  std::uint64_t count() const { return count_; }
  std::uint64_t maxNs() const { return maxNs_; }
  bool operator==(const UDPOpenDurationHistogram&) const = default;

 private:
  static std::size_t bucketFor(std::uint64_t ns);

  std::array<std::uint32_t, bucketCount> buckets_{};
  std::uint64_t count_ = 0;
  std::uint64_t maxNs_ = 0;
};

struct UDPAEADReceiveStats {
  std::uint64_t opened = 0;
  std::uint64_t foreignSource = 0;
  std::uint64_t badMarker = 0;
  std::uint64_t noKey = 0;
  std::uint64_t epoch = 0;
  std::uint64_t replay = 0;
  std::uint64_t badTag = 0;
  std::uint64_t learnedSources = 0;
  UDPOpenDurationHistogram open;

  void note(UDPAEADDropReason reason) { ++counter(reason); }
  std::uint64_t count(UDPAEADDropReason reason) const;
  std::uint64_t dropped() const;
  // Each reason code with its decimal count.
  Fields dropFields() const;
  void merge(const UDPAEADReceiveStats& other);
  void reset() { *this = {}; }
  bool operator==(const UDPAEADReceiveStats&) const = default;

 private:
  std::uint64_t& counter(UDPAEADDropReason reason);
};

class UDPDropThrottle {
 public:
  static constexpr std::uint64_t intervalNs = 5'000'000'000ull;

  // The fields of a drop line when one is due (the first drop, then at most
  // one every 5 s, with the counts since the previous line), else nothing.
  std::optional<Fields> note(UDPAEADDropReason reason, std::uint64_t nowNs);
  std::uint64_t total() const { return total_; }

 private:
  std::optional<std::uint64_t> lastEmitNs_;
  UDPAEADReceiveStats sinceLast_;
  std::uint64_t total_ = 0;
};

}  // namespace Trelvani
