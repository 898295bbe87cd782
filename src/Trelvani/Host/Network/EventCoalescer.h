#pragma once
// Input events bound for a client go out through the coalescer: one input
// packet per event while coalescing is off (this system's setting), or
// gathered into batch packets (type 0x20) when it is on. CoalescingConfig
// holds the constants of both ends and describes them for people.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Trelvani/Compat/Logger.h"
#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani {

struct CoalescingConfig {
  static constexpr bool enabled = false;
  static constexpr double bufferTimeMs = 32.0;
  static constexpr int maxEventsPerPacket = 5;
  static constexpr double bufferTimeoutMs = 32.0;
  static constexpr double playbackSpeedMultiplier = 2.0;
  static constexpr double minPlaybackIntervalMs = 0.5;
  static constexpr int maxPlaybackQueueSize = 100;
  static constexpr bool verboseLogging = true;
  static constexpr double statsLogIntervalSeconds = 10.0;
  static constexpr double bufferTimeInterval = bufferTimeMs / 1000;
  static constexpr double bufferTimeoutInterval = bufferTimeoutMs / 1000;
  static constexpr double minPlaybackInterval = minPlaybackIntervalMs / 1000;

  using EventSink = std::function<void(const std::string& code, const Fields& fields)>;

  // The description for people, framed with box-drawing characters.
  static std::string configurationBanner();
  // Writes the configuration to the event log ("coalesce.config"); nothing
  // goes to standard output.
  static void logConfiguration(const EventSink& sink = {});
  static std::string createTestConfig(double bufferTimeMs, int maxEvents, double playbackSpeed);
  // Each names a preset in the event log ("coalesce.preset") and returns its
  // line; no constant changes.
  static std::string applyLowLatencyPreset(const EventSink& sink = {});
  static std::string applyBalancedPreset(const EventSink& sink = {});
  static std::string applyHighEfficiencyPreset(const EventSink& sink = {});
};

class EventCoalescer {
 public:
  using Consumer = std::function<void(const EventPacket&)>;
  using EventSink = CoalescingConfig::EventSink;

  struct Options {
    bool enabled = CoalescingConfig::enabled;
    double bufferTimeout = CoalescingConfig::bufferTimeoutInterval;  // seconds from the first gathered event
    int maxEventsPerPacket = CoalescingConfig::maxEventsPerPacket;
  };

  struct Stats {
    int eventsBuffered = 0;
    int batchesSent = 0;
    int eventsSent = 0;
    int dragEventsBuffered = 0;
    std::chrono::nanoseconds lastLog{0};
  };

  // `queue` (not owned) runs the flush timer and gives the clock; it must
  // outlive the coalescer. `events` defaults to the diagnostic log.
  explicit EventCoalescer(MainQueue& queue);
  EventCoalescer(MainQueue& queue, Options options, EventSink events = {});
  ~EventCoalescer();
  EventCoalescer(const EventCoalescer&) = delete;
  EventCoalescer& operator=(const EventCoalescer&) = delete;

  void onBatchReady(Consumer consumer) { onBatchReady_ = std::move(consumer); }
  void add(const InputEvent& event);
  void flush();

  const Stats& stats() const { return stats_; }
  std::size_t bufferedCount() const { return buffer_.size(); }
  bool hasFlushTimer() const { return flushTimer_ != 0; }

 private:
  void event(const std::string& code, const Fields& fields) const;

  Logger logger_{"Trelvani", "EventCoalescer"};
  MainQueue& queue_;
  const Options options_;
  const EventSink events_;
  std::vector<std::pair<InputEvent, std::uint64_t>> buffer_;
  MainQueue::TimerId flushTimer_ = 0;
  std::uint64_t baseTimestampMs_ = 0;
  std::optional<std::chrono::nanoseconds> bufferStartTime_;
  Consumer onBatchReady_;
  Stats stats_;
};

}  // namespace Trelvani
