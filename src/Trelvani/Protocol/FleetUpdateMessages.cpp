/*
 * Turns the update hint and update status messages into JSON event packets and back, and hashes
 * both. Writing goes from the message through toJson to packetOrEmpty, which yields a packet even
 * when the JSON packet could not be made. Reading goes through JsonPayload::read with the matching
 * fromJson, after which the packet reader also refuses a negative build number. States and steps
 * travel as names held in two tables whose order has to match the enums.
 */
#include "Trelvani/Protocol/FleetUpdateMessages.h"

#include <array>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

namespace {
// A name's position is the numeric value of its enum constant, as lookups cast in both directions.
// A new state has to be added at the same place in the enum and here, or later names shift to the
// wrong state.
constexpr std::array<std::string_view, 7> kStates = {"capable",    "deferred", "checking", "downloading",
                                                     "installing", "failed",   "needsUser"};
constexpr std::array<std::string_view, 2> kSteps = {"verifying", "staging"};

// Falls back to a packet with the right type and timestamp but no payload when the JSON packet
// fails, so an empty payload is the caller's one sign of that failure.
EventPacket packetOrEmpty(std::uint8_t type, std::uint64_t timestamp, const nlohmann::json& form) {
  auto made = JsonPayload::packet(type, timestamp, form);
  if (made.ok()) return std::move(made).value();
  return EventPacket{type, timestamp, {}};
}

// Depends on the order of calls, so equal values in two different fields do not cancel out as they
// would with a plain exclusive or.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }
}  // namespace

// The index is unchecked, so the state must be one of the seven listed.
std::string_view rawValue(FleetUpdateState state) { return kStates[static_cast<std::size_t>(state)]; }
// Exact, case-sensitive match: "downloading" is found at index 3 and gives the state with value 3,
// while "Downloading" gives nothing.
std::optional<FleetUpdateState> fleetUpdateStateFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (kStates[i] == raw) return static_cast<FleetUpdateState>(i);
  return std::nullopt;
}

std::string_view rawValue(FleetUpdateDetailStep step) { return kSteps[static_cast<std::size_t>(step)]; }
std::optional<FleetUpdateDetailStep> fleetUpdateDetailStepFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kSteps.size(); ++i)
    if (kSteps[i] == raw) return static_cast<FleetUpdateDetailStep>(i);
  return std::nullopt;
}

// Gives nothing both for an absent step and for a name not in kSteps. The message keeps the raw
// text, so an unknown step does not make decoding fail.
std::optional<FleetUpdateDetailStep> FleetUpdateStatusMessage::detailStep() const {
  if (!step) return std::nullopt;
  return fleetUpdateDetailStepFromRaw(*step);
}

nlohmann::json toJson(const FleetUpdateHintMessage& m) {
  return {{"targetBuild", m.targetBuild},
          {"targetVersion", m.targetVersion},
          {"requestId", m.requestId.text()},
          {"timestamp", m.timestamp}};
}

nlohmann::json toJson(const FleetUpdateStatusMessage& m) {
  nlohmann::json o = nlohmann::json::object();
  // An absent id leaves the key out altogether instead of writing null.
  if (m.requestId) o["requestId"] = m.requestId->text();
  o["build"] = m.build;
  o["state"] = rawValue(m.state);
  Json::putOptional(o, "reason", m.reason);
  o["timestamp"] = m.timestamp;
  Json::putOptional(o, "step", m.step);
  Json::putOptional(o, "received", m.received);
  Json::putOptional(o, "total", m.total);
  Json::putOptional(o, "quietInS", m.quietInS);
  return o;
}

template <>
FleetUpdateHintMessage fromJson<FleetUpdateHintMessage>(const nlohmann::json& o) {
  Json::object(o, "FleetUpdateHintMessage");
  // The values fill the message by position, so their order here matters as much as the key names.
  return {Json::field<std::int64_t>(o, "targetBuild"), Json::field<std::string>(o, "targetVersion"),
          Json::field<UUID>(o, "requestId"), Json::field<std::uint64_t>(o, "timestamp")};
}

template <>
FleetUpdateStatusMessage fromJson<FleetUpdateStatusMessage>(const nlohmann::json& o) {
  Json::object(o, "FleetUpdateStatusMessage");
  FleetUpdateStatusMessage m;
  m.requestId = Json::optionalField<UUID>(o, "requestId");
  m.build = Json::field<std::int64_t>(o, "build");
  const auto state = fleetUpdateStateFromRaw(Json::field<std::string>(o, "state"));
  // Unlike an unknown step, an unknown state is refused, because the message stores the state as
  // an enum and has no place for the text.
  if (!state) throw DecodingError(DecodingError::dataCorrupted, "state");
  m.state = *state;
  m.reason = Json::optionalField<std::string>(o, "reason");
  m.timestamp = Json::field<std::uint64_t>(o, "timestamp");
  m.step = Json::optionalField<std::string>(o, "step");
  m.received = Json::optionalField<std::int64_t>(o, "received");
  m.total = Json::optionalField<std::int64_t>(o, "total");
  m.quietInS = Json::optionalField<std::int64_t>(o, "quietInS");
  return m;
}

EventPacket toEventPacket(const FleetUpdateHintMessage& m) {
  return packetOrEmpty(fleetUpdateHintType, m.timestamp, toJson(m));
}
EventPacket toEventPacket(const FleetUpdateStatusMessage& m) {
  return packetOrEmpty(fleetUpdateStatusType, m.timestamp, toJson(m));
}

FleetUpdateHintMessage toFleetUpdateHintMessage(const EventPacket& p) {
  auto m = JsonPayload::read(p, fleetUpdateHintType, fromJson<FleetUpdateHintMessage>);
  // Zero is accepted. The check sits here and not in fromJson, so code that decodes the JSON
  // directly does not get it.
  if (m.targetBuild < 0) throw PacketError(PacketError::invalidPayload);
  return m;
}

FleetUpdateStatusMessage toFleetUpdateStatusMessage(const EventPacket& p) {
  auto m = JsonPayload::read(p, fleetUpdateStatusType, fromJson<FleetUpdateStatusMessage>);
  if (m.build < 0) throw PacketError(PacketError::invalidPayload);
  return m;
}

}  // namespace Trelvani

std::size_t std::hash<Trelvani::FleetUpdateHintMessage>::operator()(
    const Trelvani::FleetUpdateHintMessage& m) const noexcept {
  using namespace Trelvani;
  std::size_t h = std::hash<std::int64_t>()(m.targetBuild);
  h = mix(h, std::hash<std::string>()(m.targetVersion));
  h = mix(h, std::hash<UUID>()(m.requestId));
  return mix(h, std::hash<std::uint64_t>()(m.timestamp));
}

std::size_t std::hash<Trelvani::FleetUpdateStatusMessage>::operator()(
    const Trelvani::FleetUpdateStatusMessage& m) const noexcept {
  using namespace Trelvani;
  std::size_t h = std::hash<std::int64_t>()(m.build);
  h = mix(h, static_cast<std::size_t>(m.state));
  h = mix(h, m.requestId ? std::hash<UUID>()(*m.requestId) : 0);
  h = mix(h, std::hash<std::string>()(m.reason.value_or("")));
  h = mix(h, std::hash<std::uint64_t>()(m.timestamp));
  h = mix(h, std::hash<std::string>()(m.step.value_or("")));
  h = mix(h, std::hash<std::int64_t>()(m.received.value_or(-1)));
  h = mix(h, std::hash<std::int64_t>()(m.total.value_or(-1)));
  return mix(h, std::hash<std::int64_t>()(m.quietInS.value_or(-1)));
}
