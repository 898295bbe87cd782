#pragma once
// The due instant of a periodic cycle, watched on the uptime clock and the
// wall clock at once. A cycle that runs more than the self-stall slack after
// its due instant on either clock means this machine itself fell behind.
// Every instant comes in from the caller.
#include <optional>
#include <string_view>

namespace Trelvani {

struct ClientSelfStallRule {
  static constexpr double slackSeconds = 2.0;
};

class ClientCycleDeadline {
 public:
  struct Instant {
    double mono = 0;  // system uptime, seconds
    double wall = 0;  // seconds since 1970-01-01 00:00 UTC

    // Reads both clocks; for the owner of the deadline, not for the rule.
    static Instant now();
    Instant adding(double seconds) const { return {mono + seconds, wall + seconds}; }
    bool operator==(const Instant&) const = default;
  };

  enum class Clock { mono, wall };
  static std::string_view rawValue(Clock clock) { return clock == Clock::mono ? "mono" : "wall"; }
  static std::optional<Clock> clockFromRaw(std::string_view raw) {
    if (raw == "mono") return Clock::mono;
    if (raw == "wall") return Clock::wall;
    return std::nullopt;
  }

  struct Late {
    double seconds = 0;
    double interval = 0;  // the interval of the missed deadline
    Clock clock = Clock::mono;
    bool operator==(const Late&) const = default;
  };

  ClientCycleDeadline() = default;
  explicit ClientCycleDeadline(std::optional<Instant> due, double dueInterval = 0) : due_(due), dueInterval_(dueInterval) {}

  const std::optional<Instant>& due() const { return due_; }
  double dueInterval() const { return dueInterval_; }

  void stop();
  // Re-arms after the cycle's timer was rebuilt, unless a missed deadline is
  // still to be reported.
  void timerRestarted(Instant now, double interval);
  // A cycle ran now and the next one comes after `interval`.
  std::optional<Late> cycleRan(Instant now, double interval);

  bool operator==(const ClientCycleDeadline&) const = default;

 private:
  struct Lateness {
    double mono, wall, larger;
  };
  Lateness lateness(Instant now) const;

  std::optional<Instant> due_;
  double dueInterval_ = 0;
};

}  // namespace Trelvani
