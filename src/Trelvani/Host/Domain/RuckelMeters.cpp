/*
 * Measures stutter at three points: gaps between arriving packets, delay before sending, and echo
 * round trips. RuckelStallMeter collects counts over a period and hands them out as a report from
 * within note(), then starts afresh. The sender and echo meters instead keep a sliding window,
 * which note() fills and summary() reads, with level() grading the resulting counts. Pruning in
 * note() merely bounds memory, since summary() filters by time itself.
 */
#include "Trelvani/Host/Domain/RuckelMeters.h"

#include <cmath>
#include <limits>

namespace Trelvani {
namespace {

// Whole milliseconds of a finite value; out-of-range values saturate.
std::int64_t whole(double ms) {
  // Positive infinity saturates, while NaN and negative infinity become 0.
  if (!std::isfinite(ms)) return ms > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  // The limits lie just inside the 64-bit range, because casting a double beyond it is undefined.
  if (ms >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

std::uint64_t windowStart(std::uint64_t nowMs) {
  const std::uint64_t window = static_cast<std::uint64_t>(RuckelThresholds::windowSeconds * 1000);
  // Stops at 0, since the unsigned subtraction would otherwise wrap to a huge start time.
  return nowMs >= window ? nowMs - window : 0;
}

}  // namespace

// Compares the gap between two arrivals with the gap between their send times. Whatever the
// arrival gap has in excess was added on the way, so the two clocks need not agree. A report can
// only come out when a packet arrives, so a silent line produces none.
std::optional<RuckelReport> RuckelStallMeter::note(double arrivalMs, std::uint64_t sentMs, std::uint64_t timestamp) {
  // A send time that is no wall-clock time, or an arrival time that is no
  // number, says nothing about the line.
  if (sentMs < minPlausibleSentMs || !std::isfinite(arrivalMs)) return std::nullopt;
  if (!periodStartMs) periodStartMs = arrivalMs;
  ++packets;
  bool keepLast = false;
  if (lastArrivalMs && lastSentMs) {
    if (sentMs < *lastSentMs) {
      // A packet sent before the last one arrived out of order. It is counted, but the newer
      // packet stays the reference for the next gap.
      keepLast = true;
    } else {
      const std::uint64_t sendGap = sentMs - *lastSentMs;
      double arrivalGap = arrivalMs - *lastArrivalMs;
      if (!(arrivalGap >= 0)) arrivalGap = 0;
      // A longer pause by the sender does not count as active time, though the arrival after it is
      // still checked for a stall.
      if (sendGap <= static_cast<std::uint64_t>(RuckelThresholds::activeGapCapMs))
        activeMs += static_cast<double>(sendGap);
      // Packets sent 20 ms apart that arrive 200 ms apart have an excess of 180 ms, which counts
      // as a stall and as a big stall.
      const double excess = arrivalGap - static_cast<double>(sendGap);
      if (excess > maxExcessMs) maxExcessMs = excess;
      if (excess >= RuckelThresholds::stallMs) ++stalls;
      if (excess >= RuckelThresholds::bigStallMs) {
        ++bigStalls;
        // The cap limits the size of the report while bigStalls keeps counting. Both lists grow
        // together, as RuckelPatterns::classify() needs equal lengths.
        if (static_cast<std::int64_t>(onsets.size()) < RuckelThresholds::maxOnsetsPerReport) {
          // The onset is the arrival before the gap, relative to the period start. It is clamped
          // because that arrival can precede the start of the period.
          onsets.push_back(std::max<std::int64_t>(0, whole(*lastArrivalMs - *periodStartMs)));
          bigDurations.push_back(whole(excess));
        }
      }
    }
  }
  if (!keepLast) {
    lastArrivalMs = arrivalMs;
    lastSentMs = sentMs;
  }
  const double elapsed = arrivalMs - *periodStartMs;
  if (elapsed < RuckelThresholds::reportPeriodMs) return std::nullopt;

  RuckelReport report;
  report.periodMs = whole(elapsed);
  report.activeMs = whole(activeMs);
  report.packets = packets;
  report.stalls = stalls;
  report.bigStalls = bigStalls;
  report.maxExcessMs = whole(maxExcessMs);
  report.onsetsMs = std::move(onsets);
  report.bigStallMs = std::move(bigDurations);
  report.timestamp = timestamp;
  activeMs = 0;
  packets = stalls = bigStalls = 0;
  maxExcessMs = 0;
  // A moved-from vector has an unspecified content, so clear() is needed before reuse.
  onsets.clear();
  bigDurations.clear();
  // The last arrival and send time are kept, so a gap across two periods is still measured.
  periodStartMs = arrivalMs;
  // The period's own active time decides whether it says enough.
  if (report.activeMs < static_cast<std::int64_t>(RuckelThresholds::minActiveMsPerReport)) return std::nullopt;
  return report;
}

void RuckelSenderMeter::note(std::uint64_t captureMs, std::uint64_t nowMs) {
  if (captureMs < RuckelStallMeter::minPlausibleSentMs) return;
  // A capture time ahead of now counts as no delay instead of wrapping around.
  const std::uint64_t delay = nowMs >= captureMs ? nowMs - captureMs : 0;
  const std::uint64_t bucket = nowMs / bucketMs;
  Bucket& b = buckets[bucket];
  ++b.sends;
  if (static_cast<double>(delay) > RuckelThresholds::senderLateMs) ++b.late;
  const std::int64_t d =
      delay > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
          ? std::numeric_limits<std::int64_t>::max()
          : static_cast<std::int64_t>(delay);
  if (d > b.maxDelay) b.maxDelay = d;
  // Old buckets are cleared in batches, not on each call.
  if (buckets.size() >= 17) {
    for (auto it = buckets.begin(); it != buckets.end();) {
      // The first test avoids unsigned wrap-around for small numbers. The twelve newest buckets
      // stay: at bucket 100 those are 89 to 100.
      if (bucket < 12 || it->first > bucket - 12) {
        ++it;
      } else {
        it = buckets.erase(it);
      }
    }
  }
}

RuckelSenderMeter::Summary RuckelSenderMeter::summary(std::uint64_t nowMs) const {
  Summary s;
  const std::uint64_t current = nowMs / bucketMs;
  for (const auto& [number, b] : buckets) {
    // The same twelve buckets as in note(), measured from the caller's time, so old ones drop out
    // even if nothing more is sent.
    if (current >= 12 && number <= current - 12) continue;
    s.sends += b.sends;
    s.late += b.late;
    if (b.maxDelay > s.maxDelayMs) s.maxDelayMs = b.maxDelay;
  }
  return s;
}

RuckelLevel RuckelSenderMeter::level(std::int64_t sends, std::int64_t late) {
  if (sends < minSends) return RuckelLevel::unknown;
  // The minimum above also keeps this from dividing by a count of zero, as long as minSends is
  // positive.
  const double share = static_cast<double>(late) / static_cast<double>(sends);
  if (share >= redLateShare) return RuckelLevel::red;
  if (share >= yellowLateShare) return RuckelLevel::yellow;
  return RuckelLevel::green;
}

void RuckelEchoWindow::note(double rttMs, std::uint64_t nowMs) {
  // Only whether the round trip was over the limit is stored; exactly 50 ms is not high.
  samples.emplace_back(nowMs, rttMs > RuckelThresholds::echoHighMs);
  const std::uint64_t start = windowStart(nowMs);
  // Checking the front is enough to skip the scan as long as samples arrive in time order.
  if (!samples.empty() && samples.front().first < start)
    std::erase_if(samples, [start](const auto& s) { return s.first < start; });
}

RuckelEchoWindow::Summary RuckelEchoWindow::summary(std::uint64_t nowMs) const {
  Summary s;
  const std::uint64_t start = windowStart(nowMs);
  for (const auto& [at, high] : samples) {
    if (at < start) continue;
    ++s.count;
    if (high) ++s.high;
  }
  return s;
}

// Grades by the share of high samples, with too few samples giving unknown instead of a chance
// result.
RuckelLevel RuckelEchoWindow::level(std::int64_t count, std::int64_t high) {
  if (count < minSamples) return RuckelLevel::unknown;
  const double share = static_cast<double>(high) / static_cast<double>(count);
  if (share >= redShare) return RuckelLevel::red;
  if (share >= yellowShare) return RuckelLevel::yellow;
  return RuckelLevel::green;
}

}  // namespace Trelvani
