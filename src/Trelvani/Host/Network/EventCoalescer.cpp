/*
 * Turns input events into packets for a consumer and renders the coalescing settings as text. With
 * coalescing off, add encodes each event and hands it over at once. With it on, add fills a buffer
 * that flush empties, either when the buffer reaches its limit or when a timer started by the
 * first event fires; flush then sends the events as one batch with offsets from the first
 * timestamp. The counters feed a periodic log line written from flush.
 */
#include "Trelvani/Host/Network/EventCoalescer.h"

#include <cmath>
#include <cstdio>

#include "Trelvani/Host/Protocol/EventBatch.h"
#include "Trelvani/Protocol/InputEventCodec.h"

namespace Trelvani {
namespace {

// A very large value can have over 300 digits; snprintf cuts it to 63 characters and the
// terminator, so the text is shortened.
std::string fixed1(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

void emit(const CoalescingConfig::EventSink& sink, const std::string& code, const Fields& fields) {
  if (sink)
    sink(code, fields);
  else
    DiagLog::shared().event(code, fields);
}

// Columns a text takes in a fixed-width frame: one per scalar, two for the
// two status marks.
std::size_t columns(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a three-byte status
  // mark counts once here and once more in the loop below, giving two columns.
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  for (auto wide : {"\u274C", "\u2705"})
    for (auto at = text.find(wide); at != std::string::npos; at = text.find(wide, at + 1)) ++n;
  return n;
}

std::string framed(const std::string& content) {
  // Content wider than 64 is kept whole and pushes the right border out; the test keeps width -
  // used from wrapping round as an unsigned value.
  const std::size_t width = 64, used = columns(content);
  return "\u2551" + content + std::string(used < width ? width - used : 0, ' ') + "\u2551\n";
}

std::string rule(const char* left, const char* right) {
  std::string out = left;
  // Must equal the width in framed, or the corners no longer meet the side borders.
  for (int i = 0; i < 64; ++i) out += "\u2550";
  return out + right + "\n";
}

// Middle of the 3-5 ms that the banner prints for the network, used in the latency sums.
constexpr double kNetworkMs = 4;

}  // namespace

std::string CoalescingConfig::configurationBanner() {
  // An event waits half the buffer time on average. With 32 ms and speed 2.0, buffering is 16 and
  // playback 16, so the total prints as 36.0 ms.
  const double buffering = bufferTimeMs / 2, playback = bufferTimeMs / playbackSpeedMultiplier;
  std::string out = rule("\u2554", "\u2557");
  const std::string title = "PACKET COALESCING CONFIGURATION";
  const std::size_t pad = (64 - title.size()) / 2;
  out += framed(std::string(pad, ' ') + title);
  out += rule("\u2560", "\u2563");
  out += framed("  Status: " + std::string(enabled ? "\u2705 ENABLED" : "\u274C DISABLED"));
  out += framed("");
  out += framed("  HOST (Collection):");
  out += framed("    Buffer Time: " + fixed1(bufferTimeMs) + " ms");
  out += framed("    Max Events: " + std::to_string(maxEventsPerPacket) + " events/packet");
  out += framed("    Timeout: " + fixed1(bufferTimeoutMs) + " ms");
  out += framed("");
  out += framed("  CLIENT (Playback):");
  out += framed("    Speed: " + fixed1(playbackSpeedMultiplier) + "\u00D7 (compress time)");
  out += framed("    Min Interval: " + fixed1(minPlaybackIntervalMs) + " ms between events");
  out += framed("    Queue Size: max " + std::to_string(maxPlaybackQueueSize) + " packets");
  out += framed("");
  out += framed("  Logging: " + std::string(verboseLogging ? "\u2705 VERBOSE" : "\u274C QUIET"));
  out += framed("");
  out += framed("  EXPECTED LATENCY:");
  out += framed("    Buffering: ~" + fixed1(buffering) + " ms (avg)");
  out += framed("    Network: ~3-5 ms (WiFi)");
  out += framed("    Playback: ~" + fixed1(playback) + " ms (compressed)");
  out += framed("    TOTAL: ~" + fixed1(buffering + kNetworkMs + playback) + " ms");
  out += rule("\u255A", "\u255D");
  return out;
}

void CoalescingConfig::logConfiguration(const EventSink& sink) {
  const double buffering = bufferTimeMs / 2, playback = bufferTimeMs / playbackSpeedMultiplier;
  emit(sink, "coalesce.config",
       {{"status", enabled ? "enabled" : "disabled"},
        {"bufferMs", fixed1(bufferTimeMs)},
        {"maxEvents", std::to_string(maxEventsPerPacket)},
        {"timeoutMs", fixed1(bufferTimeoutMs)},
        {"speed", fixed1(playbackSpeedMultiplier)},
        {"minIntervalMs", fixed1(minPlaybackIntervalMs)},
        {"queue", std::to_string(maxPlaybackQueueSize)},
        {"logging", verboseLogging ? "verbose" : "quiet"},
        {"expectedMs", fixed1(buffering + kNetworkMs + playback)}});
}

std::string CoalescingConfig::createTestConfig(double bufferTimeMs, int maxEvents, double playbackSpeed) {
  const double latency = bufferTimeMs * 0.5 + kNetworkMs + bufferTimeMs / playbackSpeed;
  // 32 ms gives 31.25, cut to 31 by the cast. The bound of 1e15 keeps the value within long long,
  // where the cast is defined.
  const double perSecond = 1000 / bufferTimeMs;
  // A buffer time of 0 has no packet rate; say so instead of dividing by it.
  const std::string rate =
      std::isfinite(perSecond) && std::fabs(perSecond) < 1e15 ? std::to_string(static_cast<long long>(perSecond)) : "?";
  return "TEST CONFIG: Buffer=" + fixed1(bufferTimeMs) + "ms, MaxEvents=" + std::to_string(maxEvents) +
         ", Speed=" + fixed1(playbackSpeed) + "\u00D7\nExpected Latency: ~" + fixed1(latency) +
         "ms\nExpected Packets/sec: ~" + rate;
}

std::string CoalescingConfig::applyLowLatencyPreset(const EventSink& sink) {
  std::string line = "LOW LATENCY: bufferTimeMs=1.0, maxEvents=3, playbackSpeed=2.0";
  emit(sink, "coalesce.preset", {{"line", line}});
  return line;
}

std::string CoalescingConfig::applyBalancedPreset(const EventSink& sink) {
  std::string line = "BALANCED: bufferTimeMs=2.0, maxEvents=5, playbackSpeed=2.0";
  emit(sink, "coalesce.preset", {{"line", line}});
  return line;
}

std::string CoalescingConfig::applyHighEfficiencyPreset(const EventSink& sink) {
  std::string line = "HIGH EFFICIENCY: bufferTimeMs=8.0, maxEvents=10, playbackSpeed=4.0";
  emit(sink, "coalesce.preset", {{"line", line}});
  return line;
}

EventCoalescer::EventCoalescer(MainQueue& queue) : EventCoalescer(queue, Options{}) {}

EventCoalescer::EventCoalescer(MainQueue& queue, Options options, EventSink events)
    : queue_(queue), options_(options), events_(std::move(events)) {
  // Starts the first statistics period at construction, not at the zero of the clock.
  stats_.lastLog = queue_.clock().now();
}

EventCoalescer::~EventCoalescer() {
  // The timer's callback captures this, so it must not outlive the object. Events still buffered
  // are discarded, not sent.
  if (flushTimer_) queue_.cancel(flushTimer_);
}

void EventCoalescer::event(const std::string& code, const Fields& fields) const { emit(events_, code, fields); }

void EventCoalescer::add(const InputEvent& e) {
  if (!options_.enabled) {
    EventPacket packet;
    try {
      packet = toEventPacket(e);
    } catch (const PacketError& error) {
      event("coalesce.encode.fail", {{"type", std::to_string(e.typeID())}, {"error", std::string(error.errorDescription())}});
      return;
    }
    // Only a packet that reaches a consumer counts as sent.
    if (!onBatchReady_) return;
    onBatchReady_(packet);
    stats_.batchesSent += 1;
    stats_.eventsSent += 1;
    return;
  }
  // Only the first event of a batch starts the timer, so later ones cannot put off the flush.
  if (buffer_.empty()) {
    bufferStartTime_ = queue_.clock().now();
    flushTimer_ = queue_.postDelayed(
        std::chrono::duration_cast<MainQueue::Duration>(std::chrono::duration<double>(options_.bufferTimeout)), [this] {
          // Cleared first so that flush does not cancel the timer that is now firing.
          flushTimer_ = 0;
          flush();
        });
  }
  buffer_.emplace_back(e, e.timestamp());
  stats_.eventsBuffered += 1;
  if (e.as<InputEvent::MouseDrag>()) stats_.dragEventsBuffered += 1;
  if (static_cast<int>(buffer_.size()) >= std::max(1, options_.maxEventsPerPacket)) flush();
}

void EventCoalescer::flush() {
  if (buffer_.empty()) return;
  if (flushTimer_) {
    queue_.cancel(flushTimer_);
    flushTimer_ = 0;
  }
  const std::uint64_t base = buffer_.front().second;
  std::vector<std::pair<InputEvent, std::uint16_t>> pairs;
  pairs.reserve(buffer_.size());
  for (const auto& [e, ts] : buffer_) {
    // Offsets are 16 bits wide. From a base of 1000, 1016 gives 16, an earlier 990 gives 0, and
    // 70000, which is 69000 later, is held at 65535.
    const std::uint64_t offset = ts < base ? 0 : std::min<std::uint64_t>(ts - base, 65535);
    pairs.emplace_back(e, static_cast<std::uint16_t>(offset));
  }
  // The state is reset before encoding and the callback: a consumer that calls add starts a fresh
  // batch, and a batch that fails to encode is dropped, not retried.
  const auto count = buffer_.size();
  buffer_.clear();
  bufferStartTime_.reset();
  baseTimestampMs_ = base;

  std::optional<EventPacket> packet;
  try {
    packet = EventBatch::fromEvents(pairs, base).toEventPacket();
  } catch (const PacketError& error) {
    event("coalesce.batch.fail", {{"n", std::to_string(count)}, {"error", std::string(error.errorDescription())}});
    return;
  }
  if (!onBatchReady_) return;
  onBatchReady_(*packet);
  stats_.batchesSent += 1;
  stats_.eventsSent += static_cast<int>(count);
  const auto now = queue_.clock().now();
  // Checked only after a batch has gone out, so a quiet spell stretches the period. eventsBuffered
  // is left out of the reset and keeps a running total.
  if (now - stats_.lastLog >= std::chrono::duration<double>(CoalescingConfig::statsLogIntervalSeconds)) {
    event("coalesce.stats", {{"batches", std::to_string(stats_.batchesSent)},
                             {"events", std::to_string(stats_.eventsSent)},
                             {"drags", std::to_string(stats_.dragEventsBuffered)}});
    stats_.lastLog = now;
    stats_.batchesSent = 0;
    stats_.eventsSent = 0;
    stats_.dragEventsBuffered = 0;
  }
}

}  // namespace Trelvani
