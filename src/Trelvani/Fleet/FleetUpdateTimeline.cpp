/*
 * Tracks one machine's way through the update steps and the seconds spent in each. enter moves
 * forward only and closes the step before; progress goes through enter and then notes the byte
 * counts; state, fraction and activeDuration only read what those two left. The JSON form stores
 * the durations as one flat array of alternating step numbers and seconds.
 */
#include "Trelvani/Fleet/FleetUpdateTimeline.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/JsonFields.h"

namespace Trelvani {

std::optional<FleetUpdateStep> fleetUpdateStepFromRaw(std::int64_t raw) {
  // Guards the cast; the bounds must follow the enum's first and last values.
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<FleetUpdateStep>(raw);
}

void FleetUpdateTimeline::enter(FleetUpdateStep step, Date at) {
  // Steps are ordered by number, and a repeated or earlier one is ignored, so a late report can
  // neither move the timeline back nor restart the current step's clock.
  if (current && *current >= step) return;
  // Entering check at 10 s and download at 14 s records 4 for check. Steps jumped over get no
  // entry, and a clock that went back gives 0.
  if (current && *current != FleetUpdateStep::done && currentSince)
    durations[*current] = std::max(0.0, secondsBetween(*currentSince, at));
  if (!startedAt) startedAt = at;
  current = step;
  currentSince = at;
  // Byte counts belong to the download step, so entering any other step clears them.
  if (step == FleetUpdateStep::download) return;
  received.reset();
  total.reset();
  if (step == FleetUpdateStep::done) finishedAt = at;
}

void FleetUpdateTimeline::progress(std::int64_t receivedBytes, std::int64_t totalBytes, Date at) {
  // Starts the download step if it has not been reached and does nothing if it is already current.
  // If a later step is current, the next check drops the report.
  enter(FleetUpdateStep::download, at);
  if (current != FleetUpdateStep::download || totalBytes <= 0) return;
  total = totalBytes;
  // A received count of 120 out of 100 is stored as 100. The total is known to be positive here,
  // which clamp needs for its bounds to be in order.
  received = std::clamp<std::int64_t>(receivedBytes, 0, totalBytes);
}

FleetUpdateTimeline::StepState FleetUpdateTimeline::state(FleetUpdateStep step) const {
  if (!current || step > *current) return StepState::todo();
  if (step == *current && *current != FleetUpdateStep::done) return StepState::active();
  // A step that was passed without being entered is done with no duration.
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
  // Each step is worth a fifth: step number 2 gives 0.4, and a half-finished download adds another
  // 0.1.
  double value = static_cast<double>(static_cast<std::int64_t>(*current));
  if (*current == FleetUpdateStep::download && received && total && *total > 0)
    value += static_cast<double>(*received) / static_cast<double>(*total);
  return std::min(1.0, value / 5.0);
}

nlohmann::json toJson(const FleetUpdateTimeline& t) {
  nlohmann::json o = nlohmann::json::object();
  if (t.startedAt) o["startedAt"] = JSONDate::encode(*t.startedAt);
  if (t.finishedAt) o["finishedAt"] = JSONDate::encode(*t.finishedAt);
  if (t.current) o["current"] = static_cast<std::int64_t>(*t.current);
  if (t.currentSince) o["currentSince"] = JSONDate::encode(*t.currentSince);
  nlohmann::json durations = nlohmann::json::array();
  for (const auto& [step, seconds] : t.durations) {
    durations.push_back(static_cast<std::int64_t>(step));
    durations.push_back(seconds);
  }
  o["durations"] = durations;
  Json::putOptional(o, "received", t.received);
  Json::putOptional(o, "total", t.total);
  return o;
}

namespace {
FleetUpdateStep step(const nlohmann::json& v) {
  const auto s = fleetUpdateStepFromRaw(Json::as<std::int64_t>(v, "step"));
  // A step number outside the enum fails the decoding instead of being cast.
  if (!s) throw DecodingError(DecodingError::dataCorrupted, "step");
  return *s;
}
}  // namespace

template <>
FleetUpdateTimeline fromJson<FleetUpdateTimeline>(const nlohmann::json& o) {
  Json::object(o, "FleetUpdateTimeline");
  FleetUpdateTimeline t;
  t.startedAt = Json::optionalField<Date>(o, "startedAt");
  t.finishedAt = Json::optionalField<Date>(o, "finishedAt");
  if (const auto* c = Json::optionalMember(o, "current")) t.current = step(*c);
  t.currentSince = Json::optionalField<Date>(o, "currentSince");
  const auto& durations = Json::member(o, "durations");
  // An odd count would leave a step without its seconds and take the i + 1 below past the end.
  if (!durations.is_array() || durations.size() % 2 != 0)
    throw DecodingError(DecodingError::typeMismatch, "durations");
  for (std::size_t i = 0; i < durations.size(); i += 2)
    t.durations[step(durations[i])] = Json::as<double>(durations[i + 1], "durations");
  t.received = Json::optionalField<std::int64_t>(o, "received");
  t.total = Json::optionalField<std::int64_t>(o, "total");
  return t;
}

}  // namespace Trelvani
