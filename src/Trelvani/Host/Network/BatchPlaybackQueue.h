#pragma once
// Plays received input events back at chosen moments: the caller gives each
// event its playback time, the queue keeps the events in deadline order on
// the monotonic clock, and a thread of its own hands each one to the event
// processor on the main thread when its moment comes. Bounded: at most 10 s
// ahead and `maxQueueSize` waiting (the soonest due are dropped on overflow).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Compat/Logger.h"
#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Runtime/Clock.h"
#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani {

struct ScheduledEvent {
  InputEvent event;
  Date playbackTime{};
  Date receiveTime{};
  double latencyMs = 0;
};

class BatchPlaybackQueue {
 public:
  using Processor = std::function<void(const InputEvent&, Date receiveTime, double latencyMs)>;
  using EventSink = std::function<void(const std::string& code, const Fields& fields)>;

  static constexpr std::uint64_t spinWindowNs = 500'000;
  static constexpr double maxAheadSeconds = 10.0;
  static constexpr std::uint64_t lateWarningNs = 10'000'000;

  struct Environment {
    const Clock* clock = &SteadyClock::instance();  // deadlines
    std::function<Date()> wallNow = currentDate;     // to turn playback times into deadlines
    EventSink events;                                // default: the diagnostic log
  };

  // `mainQueue` (not owned) runs the processor; it and the clock must
  // outlive the queue.
  explicit BatchPlaybackQueue(MainQueue& mainQueue, int maxQueueSize = 100);
  BatchPlaybackQueue(MainQueue& mainQueue, int maxQueueSize, Environment environment);
  ~BatchPlaybackQueue();
  BatchPlaybackQueue(const BatchPlaybackQueue&) = delete;
  BatchPlaybackQueue& operator=(const BatchPlaybackQueue&) = delete;

  void setEventProcessor(Processor processor);
  void start();
  // Disables and empties the queue; its thread wakes, ends and is joined.
  void stop();
  void schedule(const InputEvent& event, Date playbackTime, Date receiveTime, double latencyMs);

  bool isThreadRunning() const;
  int loopIterations() const;
  int pendingCount() const;
  int maxQueueSize() const;
  static int liveThreadCount();

 private:
  struct Core;
  struct Worker;
  static void playback(std::shared_ptr<Core> core, std::shared_ptr<Worker> worker);

  Logger logger_{"Trelvani", "BatchPlaybackQueue"};
  std::shared_ptr<Core> core_;
};

}  // namespace Trelvani
