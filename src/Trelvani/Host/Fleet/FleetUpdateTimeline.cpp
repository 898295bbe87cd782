/*
 * Records one machine's way through the update steps and derives what is shown from it: step
 * states, total duration and a progress fraction. All changes go through enter, which only moves
 * forward and closes the previous step's duration; byte reports pass through it as well. The JSON
 * part saves and restores the whole record, including the running step's start, so timing can
 * carry on after a reload.
 */
#include "Trelvani/Host/Fleet/FleetUpdateTimeline.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/JsonFields.h"

namespace Trelvani {

// The range must match the values of FleetUpdateStep, since the cast itself checks nothing.
std::optional<FleetUpdateStep> fleetUpdateStepFromRaw(std::int64_t raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<FleetUpdateStep>(raw);
}

void FleetUpdateTimeline::enter(FleetUpdateStep step, Date at) {
  // Repeated and late reports end here, so the running step keeps its first start time and a step
  // never reopens.
  if (current && *current >= step) return;
  // Only the step being left gets a duration; steps jumped over get none. A clock set back gives 0
  // instead of a negative time.
  if (current && *current != FleetUpdateStep::done && currentSince)
    durations[*current] = std::max(0.0, secondsBetween(*currentSince, at));
  if (!startedAt) startedAt = at;
  current = step;
  currentSince = at;
  // Leaves before the resets, because the byte counts belong to the download and must not outlive
  // it.
  if (step == FleetUpdateStep::download) return;
  received.reset();
  total.reset();
  if (step == FleetUpdateStep::done) finishedAt = at;
}

void FleetUpdateTimeline::progress(std::int64_t receivedBytes, std::int64_t totalBytes, Date at) {
  enter(FleetUpdateStep::download, at);
  // If the machine is already past the download, enter changed nothing and the late byte report is
  // dropped here. An unknown total leaves the earlier counts as they were.
  if (current != FleetUpdateStep::download || totalBytes <= 0) return;
  total = totalBytes;
  received = std::clamp<std::int64_t>(receivedBytes, 0, totalBytes);
}

// Steps before the current one are done, with no duration if they were skipped. The done step
// itself is never active: it is done as soon as it is reached.
FleetUpdateTimeline::StepState FleetUpdateTimeline::state(FleetUpdateStep step) const {
  if (!current || step > *current) return StepState::todo();
  if (step == *current && *current != FleetUpdateStep::done) return StepState::active();
  const auto it = durations.find(step);
  return StepState::done(it == durations.end() ? std::nullopt : std::optional<double>(it->second));
}

std::optional<double> FleetUpdateTimeline::activeDuration() const {
  if (!startedAt || !finishedAt) return std::nullopt;
  return std::max(0.0, secondsBetween(*startedAt, *finishedAt));
}

double FleetUpdateTimeline::fraction() const {
  if (!current) return 0;
  if (*current == FleetUpdateStep::done) return 1;
  double value = static_cast<double>(static_cast<std::int64_t>(*current));
  if (*current == FleetUpdateStep::download && received && total && *total > 0)
    value += static_cast<double>(*received) / static_cast<double>(*total);
  return std::min(1.0, value / 5.0);
}

namespace {
constexpr auto stepCodec = Json::codec<std::int64_t>([](FleetUpdateStep s) { return static_cast<std::int64_t>(s); },
                                                     fleetUpdateStepFromRaw, "step");

// The finished steps and their seconds as one flat array: step, seconds,
// step, seconds, ...
struct DurationsCodec {
  nlohmann::json write(const std::map<FleetUpdateStep, double>& durations) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [step, seconds] : durations) {
      list.push_back(stepCodec.write(step));
      list.push_back(seconds);
    }
    return list;
  }
  std::map<FleetUpdateStep, double> read(const nlohmann::json& list, std::string_view) const {
    // An even length guarantees that list[i + 1] exists below. An empty array is valid and gives
    // an empty map; if a step appears twice, the later value wins.
    if (!list.is_array() || list.size() % 2 != 0) throw DecodingError(DecodingError::typeMismatch, "durations");
    std::map<FleetUpdateStep, double> durations;
    for (std::size_t i = 0; i < list.size(); i += 2)
      durations[stepCodec.read(list[i], "step")] = Json::as<double>(list[i + 1], "durations");
    return durations;
  }
};

// The stored fields, in reading order.
constexpr auto timelineFields = [](auto& f, auto& t) {
  f.optional("startedAt", t.startedAt);
  f.optional("finishedAt", t.finishedAt);
  f.optional("current", t.current, stepCodec);
  f.optional("currentSince", t.currentSince);
  // Required, unlike the others: a timeline that has not begun still writes an empty array here.
  f.required("durations", t.durations, DurationsCodec{});
  f.optional("received", t.received);
  f.optional("total", t.total);
};
}  // namespace

nlohmann::json toJson(const FleetUpdateTimeline& t) { return Json::write(t, timelineFields); }

template <>
FleetUpdateTimeline fromJson<FleetUpdateTimeline>(const nlohmann::json& o) {
  return Json::read<FleetUpdateTimeline>(o, "FleetUpdateTimeline", timelineFields);
}

}  // namespace Trelvani
