/*
 * Converts the hint and status messages between structs, JSON and event packets. Each message has
 * one field list that drives both writing and reading, so the two directions use the same keys. On
 * the way out a struct becomes a JSON form and then a packet; on the way in the packet is decoded
 * first and its build number checked last. The enum texts come from tables indexed by enum value,
 * and the hashes at the end cover the same fields that equality compares.
 */
#include "Trelvani/Host/Protocol/FleetUpdateMessages.h"

#include <array>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"

namespace Trelvani {

namespace {
// The position of a text is the numeric value of its enumerator, so the order must follow
// FleetUpdateState: "failed" at index 5 is FleetUpdateState::failed. A new state needs its text at
// the matching position.
constexpr std::array<std::string_view, 7> kStates = {"capable",    "deferred", "checking", "downloading",
                                                     "installing", "failed",   "needsUser"};
constexpr std::array<std::string_view, 2> kSteps = {"verifying", "staging"};

// On failure the type and timestamp are kept and only the payload is lost.
EventPacket packetOrEmpty(std::uint8_t type, std::uint64_t timestamp, const nlohmann::json& form) {
  auto made = JsonPayload::packet(type, timestamp, form);
  if (made.ok()) return std::move(made).value();
  return EventPacket{type, timestamp, {}};
}

// The shifted copies of h make the result depend on the order of mixing. The constant makes a zero
// count too: mixing 0 into 0 gives the constant, not 0.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }
}  // namespace

std::string_view rawValue(FleetUpdateState state) { return kStates[static_cast<std::size_t>(state)]; }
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

std::optional<FleetUpdateDetailStep> FleetUpdateStatusMessage::detailStep() const {
  // The message keeps the step as raw text, so a text missing from kSteps stays in it unchanged
  // and merely yields no value here.
  if (!step) return std::nullopt;
  return fleetUpdateDetailStepFromRaw(*step);
}

// The field lists, in reading order.
namespace {
// The parameters are generic because Json::write and Json::read both apply this same list.
constexpr auto hintFields = [](auto& f, auto& m) {
  f.required("targetBuild", m.targetBuild);
  f.required("targetVersion", m.targetVersion);
  f.required("requestId", m.requestId);
  f.required("timestamp", m.timestamp);
};

// The state travels as its text, so the JSON does not depend on the enumerators' numeric values.
constexpr auto stateCodec = Json::codec<std::string>([](FleetUpdateState s) { return rawValue(s); },
                                                     fleetUpdateStateFromRaw, "state");

constexpr auto statusFields = [](auto& f, auto& m) {
  f.optional("requestId", m.requestId);
  f.required("build", m.build);
  f.required("state", m.state, stateCodec);
  f.optional("reason", m.reason);
  f.required("timestamp", m.timestamp);
  f.optional("step", m.step);
  f.optional("received", m.received);
  f.optional("total", m.total);
  f.optional("quietInS", m.quietInS);
};
}  // namespace

nlohmann::json toJson(const FleetUpdateHintMessage& m) { return Json::write(m, hintFields); }
nlohmann::json toJson(const FleetUpdateStatusMessage& m) { return Json::write(m, statusFields); }

template <>
FleetUpdateHintMessage fromJson<FleetUpdateHintMessage>(const nlohmann::json& o) {
  return Json::read<FleetUpdateHintMessage>(o, "FleetUpdateHintMessage", hintFields);
}

template <>
FleetUpdateStatusMessage fromJson<FleetUpdateStatusMessage>(const nlohmann::json& o) {
  return Json::read<FleetUpdateStatusMessage>(o, "FleetUpdateStatusMessage", statusFields);
}

EventPacket toEventPacket(const FleetUpdateHintMessage& m) {
  return packetOrEmpty(fleetUpdateHintType, m.timestamp, toJson(m));
}
EventPacket toEventPacket(const FleetUpdateStatusMessage& m) {
  return packetOrEmpty(fleetUpdateStatusType, m.timestamp, toJson(m));
}

FleetUpdateHintMessage toFleetUpdateHintMessage(const EventPacket& p) {
  auto m = JsonPayload::read(p, fleetUpdateHintType, fromJson<FleetUpdateHintMessage>);
  // The field is signed, so a negative number can decode; it is refused here, while 0 passes.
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
  // An absent reason hashes like an empty one. The two messages are still unequal, so this is only
  // a collision; equal messages hash alike.
  h = mix(h, std::hash<std::string>()(m.reason.value_or("")));
  h = mix(h, std::hash<std::uint64_t>()(m.timestamp));
  h = mix(h, std::hash<std::string>()(m.step.value_or("")));
  // Absent counts are mixed in as -1, which keeps an absent count apart from a count of 0.
  h = mix(h, std::hash<std::int64_t>()(m.received.value_or(-1)));
  h = mix(h, std::hash<std::int64_t>()(m.total.value_or(-1)));
  return mix(h, std::hash<std::int64_t>()(m.quietInS.value_or(-1)));
}
