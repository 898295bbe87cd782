/*
 * Counts what became of received datagrams, sorts decryption times into buckets of growing width,
 * and limits how often drops are reported. The reason codes serve both as text to parse and as
 * field names of the drop line. Statistics can be merged, so counts gathered in separate places
 * add up to one report.
 */
#include "Trelvani/Network/UDPAEADReceiveStats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace Trelvani {

std::string_view code(UDPAEADDropReason reason) {
  switch (reason) {
    case UDPAEADDropReason::foreignSource: return "foreign_src";
    case UDPAEADDropReason::badMarker: return "badmarker";
    case UDPAEADDropReason::noKey: return "nokey";
    case UDPAEADDropReason::epoch: return "badepoch";
    case UDPAEADDropReason::replay: return "replay";
    case UDPAEADDropReason::badTag: return "badtag";
  }
  return "";
}

std::optional<UDPAEADDropReason> dropReasonFromCode(std::string_view text) {
  for (auto reason : allUDPAEADDropReasons)
    if (code(reason) == text) return reason;
  return std::nullopt;
}

// Maps a time to its bucket by whole microseconds, each range starting where the last one ends:
// 250,000 ns is d = 250, bucket 100 + 150 / 10 = 115. The ranges end at buckets 99, 189 and 279.
std::size_t UDPOpenDurationHistogram::bucketFor(std::uint64_t ns) {
  const std::uint64_t d = ns / 1000;
  if (ns < 100'000) return static_cast<std::size_t>(d);
  if (ns <= 999'999) return static_cast<std::size_t>(100 + (d - 100) / 10);
  if (ns <= 9'999'999) return static_cast<std::size_t>(190 + (d - 1000) / 100);
  return 280;
}

void UDPOpenDurationHistogram::record(std::uint64_t ns) {
  ++buckets_[bucketFor(ns)];
  ++count_;
  maxNs_ = std::max(maxNs_, ns);
}

void UDPOpenDurationHistogram::merge(const UDPOpenDurationHistogram& other) {
  for (std::size_t i = 0; i < bucketCount; ++i) buckets_[i] += other.buckets_[i];
  count_ += other.count_;
  maxNs_ = std::max(maxNs_, other.maxNs_);
}

// Inverse of bucketFor, giving the exclusive upper edge: bucket 115 covers 250 to 259 µs and
// yields 10 * 115 - 890 = 260. The two must change together.
std::uint64_t UDPOpenDurationHistogram::upperBoundMicros(std::size_t b) {
  if (b < 100) return b + 1;
  if (b < 190) return 10 * b - 890;
  if (b < 280) return 100 * b - 17'900;
  // The last bucket has no upper edge.
  return std::numeric_limits<std::uint64_t>::max();
}

// Walks the buckets until the running sum reaches the rank: 7 samples at p = 0.5 give ceil(3.5) =
// 4, so the bucket holding the fourth smallest time answers.
std::optional<std::uint64_t> UDPOpenDurationHistogram::percentileMicros(double p) const {
  if (count_ == 0) return std::nullopt;
  // Out-of-range products are clamped rather than left to an undefined cast.
  const double product = std::ceil(static_cast<double>(count_) * p);
  std::uint64_t rank = 0;
  // The constant is 2^64, the first value that no longer fits the rank.
  if (product >= 18446744073709551616.0)
    rank = std::numeric_limits<std::uint64_t>::max();
  else if (product > 0)
    rank = static_cast<std::uint64_t>(product);
  std::uint64_t sum = 0;
  for (std::size_t b = 0; b < bucketCount; ++b) {
    sum += buckets_[b];
    // Ranks 0 and 1 both mean the smallest sample; a plain sum >= 0 would stop at bucket 0 even if
    // it were empty.
    if (rank <= 1 ? sum > 0 : sum >= rank) return upperBoundMicros(b);
  }
  // Reached when p above 1 puts the rank beyond the sample count.
  return std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t& UDPAEADReceiveStats::counter(UDPAEADDropReason reason) {
  switch (reason) {
    case UDPAEADDropReason::foreignSource: return foreignSource;
    case UDPAEADDropReason::badMarker: return badMarker;
    case UDPAEADDropReason::noKey: return noKey;
    case UDPAEADDropReason::epoch: return epoch;
    case UDPAEADDropReason::replay: return replay;
    case UDPAEADDropReason::badTag: break;
  }
  return badTag;
}

std::uint64_t UDPAEADReceiveStats::count(UDPAEADDropReason reason) const {
  // The cast lets reading share the one mapping from reason to field; counter itself writes
  // nothing.
  return const_cast<UDPAEADReceiveStats*>(this)->counter(reason);
}

std::uint64_t UDPAEADReceiveStats::dropped() const {
  return foreignSource + badMarker + noKey + epoch + replay + badTag;
}

Fields UDPAEADReceiveStats::dropFields() const {
  Fields fields;
  for (auto reason : allUDPAEADDropReasons) fields[std::string(code(reason))] = std::to_string(count(reason));
  return fields;
}

void UDPAEADReceiveStats::merge(const UDPAEADReceiveStats& o) {
  opened += o.opened;
  foreignSource += o.foreignSource;
  badMarker += o.badMarker;
  noKey += o.noKey;
  epoch += o.epoch;
  replay += o.replay;
  badTag += o.badTag;
  learnedSources += o.learnedSources;
  // Buckets and counts add up, while the longest time is the larger of the two.
  open.merge(o.open);
}

std::optional<Fields> UDPDropThrottle::note(UDPAEADDropReason reason, std::uint64_t nowNs) {
  // Counted before the interval test, so held-back drops appear in the next line. With drops at
  // 10, 11, 12 and 15 s, the first line has n = 1 and the one at 15 s has n = 3, total = 4.
  sinceLast_.note(reason);
  ++total_;
  // An unset time, rather than zero, marks the first drop, which is reported whatever the clock
  // reads.
  if (lastEmitNs_ && nowNs - *lastEmitNs_ < intervalNs) return std::nullopt;
  lastEmitNs_ = nowNs;
  Fields fields = sinceLast_.dropFields();
  // Names only the drop that triggered the line; the per-reason counts cover the others.
  fields["reason"] = std::string(code(reason));
  fields["n"] = std::to_string(sinceLast_.dropped());
  fields["total"] = std::to_string(total_);
  sinceLast_.reset();
  return fields;
}

}  // namespace Trelvani
