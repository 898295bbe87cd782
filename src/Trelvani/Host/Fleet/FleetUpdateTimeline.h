#pragma once
// How far one machine's update has come in a fleet update run: the step it
// is in and since when, how long each finished step took, and the download's
// byte progress. A timeline only moves forward.
#include <cstdint>
#include <map>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

enum class FleetUpdateStep : std::int64_t { check = 0, download = 1, verify = 2, swap = 3, restart = 4, done = 5 };
inline constexpr FleetUpdateStep allFleetUpdateSteps[] = {FleetUpdateStep::check,  FleetUpdateStep::download,
                                                          FleetUpdateStep::verify, FleetUpdateStep::swap,
                                                          FleetUpdateStep::restart, FleetUpdateStep::done};
std::optional<FleetUpdateStep> fleetUpdateStepFromRaw(std::int64_t raw);

struct FleetUpdateTimeline {
  struct StepState {
    enum class Kind { done, todo, active };
    Kind kind = Kind::todo;
    std::optional<double> seconds;  // only for done
    static StepState done(std::optional<double> s) { return {Kind::done, s}; }
    static StepState todo() { return {Kind::todo, std::nullopt}; }
    static StepState active() { return {Kind::active, std::nullopt}; }
    bool operator==(const StepState&) const = default;
  };

  std::optional<Date> startedAt;
  std::optional<Date> finishedAt;
  std::optional<FleetUpdateStep> current;
  std::optional<Date> currentSince;
  std::map<FleetUpdateStep, double> durations;
  std::optional<std::int64_t> received;
  std::optional<std::int64_t> total;

  bool isDone() const { return current == FleetUpdateStep::done; }
  void enter(FleetUpdateStep step, Date at);
  void progress(std::int64_t received, std::int64_t total, Date at);
  StepState state(FleetUpdateStep step) const;
  std::optional<double> activeDuration() const;
  // 0 to 1: the current step's raw value (plus the download's share) over 5.
  double fraction() const;

  bool operator==(const FleetUpdateTimeline&) const = default;
};

nlohmann::json toJson(const FleetUpdateTimeline& t);
template <> FleetUpdateTimeline fromJson<FleetUpdateTimeline>(const nlohmann::json&);

}  // namespace Trelvani
