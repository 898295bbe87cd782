#pragma once
// The three stutter meters: packet stalls seen by the receiver, late sends
// seen by the sender, and echo round trips of one peer. Value types; the
// owner serialises access.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Trelvani/Host/Domain/Ruckel.h"

namespace Trelvani {

// Compares the spacing of packets when sent (the sender's clock) with their
// spacing on arrival (the receiver's monotonic clock); arrival gaps beyond
// the send gaps are stalls. Closes a period every five seconds.
struct RuckelStallMeter {
  static constexpr std::uint64_t minPlausibleSentMs = 1577836800000ull;  // 2020-01-01

  std::optional<double> periodStartMs;
  std::optional<double> lastArrivalMs;
  std::optional<std::uint64_t> lastSentMs;
  double activeMs = 0;
  std::int64_t packets = 0;
  std::int64_t stalls = 0;
  std::int64_t bigStalls = 0;
  double maxExcessMs = 0;
  std::vector<std::int64_t> onsets;
  std::vector<std::int64_t> bigDurations;

  std::optional<RuckelReport> note(double arrivalMs, std::uint64_t sentMs, std::uint64_t timestamp);
  void reset() { *this = RuckelStallMeter{}; }
};

struct RuckelSenderMeter {
  static constexpr std::uint64_t bucketMs = 5000;
  static constexpr std::int64_t minSends = 100;
  static constexpr double redLateShare = 0.05;
  static constexpr double yellowLateShare = 0.01;

  struct Bucket {
    std::int64_t sends = 0;
    std::int64_t late = 0;
    std::int64_t maxDelay = 0;
    bool operator==(const Bucket&) const = default;
  };
  struct Summary {
    std::int64_t sends = 0;
    std::int64_t late = 0;
    std::int64_t maxDelayMs = 0;
    RuckelLevel level() const { return RuckelSenderMeter::level(sends, late); }
    bool operator==(const Summary&) const = default;
  };

  std::map<std::uint64_t, Bucket> buckets;

  void note(std::uint64_t captureMs, std::uint64_t nowMs);
  Summary summary(std::uint64_t nowMs) const;
  static RuckelLevel level(std::int64_t sends, std::int64_t late);
};

struct RuckelEchoWindow {
  static constexpr std::int64_t minSamples = 5;
  static constexpr double redShare = 0.1;
  static constexpr double yellowShare = 0.02;

  struct Summary {
    std::int64_t count = 0;
    std::int64_t high = 0;
    RuckelLevel level() const { return RuckelEchoWindow::level(count, high); }
    std::optional<double> highShare() const {
      if (count < 1) return std::nullopt;
      return static_cast<double>(high) / static_cast<double>(count);
    }
    bool operator==(const Summary&) const = default;
  };

  std::vector<std::pair<std::uint64_t, bool>> samples;  // (atMs, high), oldest first

  void note(double rttMs, std::uint64_t nowMs);
  Summary summary(std::uint64_t nowMs) const;
  static RuckelLevel level(std::int64_t count, std::int64_t high);
};

}  // namespace Trelvani
