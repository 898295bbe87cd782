#include "Trelvani/Protocol/FleetMessages.h"

#include <cmath>
#include <limits>
#include <set>

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"
#include "Trelvani/Text/Graphemes.h"

namespace Trelvani {

using nlohmann::json;

namespace {
std::string cut(std::string_view text, std::size_t characters) {
  return std::string(Text::characterPrefix(text, characters));
}

template <typename T>
std::vector<T> arrayField(const json& o, std::string_view key) {
  const json& a = Json::member(o, key);
  if (!a.is_array())
    throw DecodingError(DecodingError::typeMismatch, "Expected to decode an array for key \"" + std::string(key) + "\".");
  std::vector<T> out;
  out.reserve(a.size());
  for (const auto& item : a) out.push_back(fromJson<T>(item));
  return out;
}

template <typename T>
json arrayJson(const std::vector<T>& items) {
  json a = json::array();
  for (const auto& item : items) a.push_back(toJson(item));
  return a;
}

std::int32_t clampCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r > FleetDisplay::maxCoordinate) return FleetDisplay::maxCoordinate;
  if (r < -FleetDisplay::maxCoordinate) return -FleetDisplay::maxCoordinate;
  return static_cast<std::int32_t>(r);
}
}  // namespace

// ---- records -----------------------------------------------------------------

FleetMachine FleetMachine::make(const UUID& deviceId, std::string_view hostname, std::string_view displayName,
                                double originX, double originY, double width, double height, bool isHost,
                                bool isOnline) {
  return FleetMachine{deviceId,
                      cut(hostname, maxNameLength),
                      cut(displayName, maxNameLength),
                      static_cast<float>(originX),
                      static_cast<float>(originY),
                      static_cast<float>(width),
                      static_cast<float>(height),
                      isHost,
                      isOnline};
}

FleetSnapshotMessage FleetSnapshotMessage::make(std::vector<FleetMachine> machines, const UUID& recipientDeviceId,
                                                std::uint64_t timestamp) {
  if (machines.size() > maxMachines) machines.resize(maxMachines);
  return FleetSnapshotMessage{std::move(machines), recipientDeviceId, timestamp};
}

std::optional<FleetMachine> FleetSnapshotMessage::recipient() const {
  for (const auto& m : machines)
    if (m.deviceId == recipientDeviceId) return m;
  return std::nullopt;
}

FleetDisplay FleetDisplay::make(std::uint32_t id, const FleetFrame& frame, bool primary, std::string_view name) {
  return FleetDisplay{id,
                      clampCoordinate(frame.x),
                      clampCoordinate(frame.y),
                      clampCoordinate(std::fabs(frame.width)),
                      clampCoordinate(std::fabs(frame.height)),
                      primary,
                      cut(name, maxNameLength)};
}

std::optional<std::string> FleetDisplay::rejectReason(const std::vector<FleetDisplay>& displays) {
  if (displays.empty()) return "empty";
  if (displays.size() > maxPerMachine) return "too-many";
  std::size_t primaries = 0;
  for (const auto& d : displays) primaries += d.primary ? 1 : 0;
  if (primaries != 1) return "primary";
  std::set<std::uint32_t> ids;
  for (const auto& d : displays)
    if (!ids.insert(d.id).second) return "duplicate";
  for (const auto& d : displays) {
    if (d.w < 1 || d.h < 1) return "bad-size";
    const auto magnitude = [](std::int32_t v) { return std::llabs(static_cast<long long>(v)); };
    if (magnitude(d.x) > maxCoordinate || magnitude(d.y) > maxCoordinate || d.w > maxCoordinate || d.h > maxCoordinate)
      return "out-of-range";
    if (Text::characterCount(d.name) > maxNameLength) return "long-name";
  }
  return std::nullopt;
}

FleetDisplaysMessage::Made FleetDisplaysMessage::make(const std::vector<FleetMachineDisplays>& entries,
                                                      std::uint64_t snapshotTimestamp, std::uint64_t timestamp) {
  Made made{{{}, snapshotTimestamp, timestamp}, 0};
  std::size_t total = 0;
  for (const auto& e : entries) {
    if (e.displays.size() < 2) continue;
    if (FleetDisplay::rejectReason(e.displays) || total + e.displays.size() > maxTotalDisplays) {
      ++made.dropped;
      continue;
    }
    total += e.displays.size();
    made.message.machines.push_back(e);
  }
  while (!made.message.machines.empty() && made.message.encodedSize() > EventPacket::maxPayloadSize) {
    made.message.machines.pop_back();
    ++made.dropped;
  }
  return made;
}

std::unordered_map<UUID, std::vector<FleetDisplay>> FleetDisplaysMessage::validated() const {
  std::unordered_map<UUID, std::vector<FleetDisplay>> out;
  std::size_t total = 0;
  for (const auto& e : machines) {
    if (e.displays.size() < 2 || FleetDisplay::rejectReason(e.displays)) continue;
    if (total + e.displays.size() > maxTotalDisplays) break;
    out[e.machineId] = e.displays;
    total += e.displays.size();
  }
  return out;
}

bool FleetDisplaysMessage::hostIsMissing(const std::vector<FleetDisplay>& own,
                                         const std::optional<std::vector<FleetDisplay>>& published) {
  if (own.size() < 2) return published.has_value();
  return !published || *published != own;
}

std::size_t FleetDisplaysMessage::encodedSize() const {
  const auto text = Json::encode(toJson(*this));
  return text ? text->size() : std::numeric_limits<std::size_t>::max();
}

// ---- JSON forms ----------------------------------------------------------------

json toJson(const FleetMachine& m) {
  return {{"deviceId", m.deviceId.text()}, {"hostname", m.hostname}, {"displayName", m.displayName},
          {"originX", m.originX},         {"originY", m.originY},   {"width", m.width},
          {"height", m.height},           {"isHost", m.isHost},     {"isOnline", m.isOnline}};
}
template <>
FleetMachine fromJson<FleetMachine>(const json& o) {
  Json::object(o, "FleetMachine");
  return {Json::field<UUID>(o, "deviceId"),      Json::field<std::string>(o, "hostname"),
          Json::field<std::string>(o, "displayName"), Json::field<float>(o, "originX"),
          Json::field<float>(o, "originY"),      Json::field<float>(o, "width"),
          Json::field<float>(o, "height"),       Json::field<bool>(o, "isHost"),
          Json::field<bool>(o, "isOnline")};
}

json toJson(const FleetSnapshotMessage& m) {
  return {{"machines", arrayJson(m.machines)},
          {"recipientDeviceId", m.recipientDeviceId.text()},
          {"timestamp", m.timestamp}};
}
template <>
FleetSnapshotMessage fromJson<FleetSnapshotMessage>(const json& o) {
  Json::object(o, "FleetSnapshotMessage");
  return {arrayField<FleetMachine>(o, "machines"), Json::field<UUID>(o, "recipientDeviceId"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const MachineSelectionMessage& m) {
  json j{{"requestingDeviceId", m.requestingDeviceId.text()},
         {"targetDeviceId", m.targetDeviceId.text()},
         {"timestamp", m.timestamp}};
  Json::putOptional(j, "displayId", m.displayId);
  return j;
}
template <>
MachineSelectionMessage fromJson<MachineSelectionMessage>(const json& o) {
  Json::object(o, "MachineSelectionMessage");
  return {Json::field<UUID>(o, "requestingDeviceId"), Json::field<UUID>(o, "targetDeviceId"),
          Json::field<std::uint64_t>(o, "timestamp"), Json::optionalField<std::uint32_t>(o, "displayId")};
}

json toJson(const PickerCueMessage& m) {
  return {{"activeName", m.activeName}, {"isOpen", m.isOpen}, {"timestamp", m.timestamp}};
}
template <>
PickerCueMessage fromJson<PickerCueMessage>(const json& o) {
  Json::object(o, "PickerCueMessage");
  return {Json::field<std::string>(o, "activeName"), Json::field<bool>(o, "isOpen"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const PickerStateMessage& m) {
  return {{"deviceId", m.deviceId.text()}, {"isOpen", m.isOpen}, {"timestamp", m.timestamp}};
}
template <>
PickerStateMessage fromJson<PickerStateMessage>(const json& o) {
  Json::object(o, "PickerStateMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<bool>(o, "isOpen"), Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const FleetDisplay& d) {
  return {{"i", d.id}, {"x", d.x}, {"y", d.y}, {"w", d.w}, {"h", d.h}, {"p", d.primary}, {"n", d.name}};
}
template <>
FleetDisplay fromJson<FleetDisplay>(const json& o) {
  Json::object(o, "FleetDisplay");
  return {Json::field<std::uint32_t>(o, "i"), Json::field<std::int32_t>(o, "x"), Json::field<std::int32_t>(o, "y"),
          Json::field<std::int32_t>(o, "w"),  Json::field<std::int32_t>(o, "h"), Json::field<bool>(o, "p"),
          Json::field<std::string>(o, "n")};
}

json toJson(const DisplayListMessage& m) {
  return {{"deviceId", m.deviceId.text()}, {"displays", arrayJson(m.displays)}, {"timestamp", m.timestamp}};
}
template <>
DisplayListMessage fromJson<DisplayListMessage>(const json& o) {
  Json::object(o, "DisplayListMessage");
  return {Json::field<UUID>(o, "deviceId"), arrayField<FleetDisplay>(o, "displays"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const FleetMachineDisplays& m) { return {{"m", m.machineId.text()}, {"d", arrayJson(m.displays)}}; }
template <>
FleetMachineDisplays fromJson<FleetMachineDisplays>(const json& o) {
  Json::object(o, "FleetMachineDisplays");
  return {Json::field<UUID>(o, "m"), arrayField<FleetDisplay>(o, "d")};
}

json toJson(const FleetDisplaysMessage& m) {
  return {{"ms", arrayJson(m.machines)}, {"st", m.snapshotTimestamp}, {"ts", m.timestamp}};
}
template <>
FleetDisplaysMessage fromJson<FleetDisplaysMessage>(const json& o) {
  Json::object(o, "FleetDisplaysMessage");
  return {arrayField<FleetMachineDisplays>(o, "ms"), Json::field<std::uint64_t>(o, "st"),
          Json::field<std::uint64_t>(o, "ts")};
}

// ---- packets -------------------------------------------------------------------

PacketResult<EventPacket> toEventPacket(const FleetSnapshotMessage& m) {
  return JsonPayload::packet(TypeCode::fleetSnapshot, m.timestamp, toJson(m));
}
PacketResult<EventPacket> toEventPacket(const MachineSelectionMessage& m) {
  return JsonPayload::packet(TypeCode::machineSelection, m.timestamp, toJson(m));
}
PacketResult<EventPacket> toEventPacket(const PickerCueMessage& m) {
  return JsonPayload::packet(TypeCode::pickerCue, m.timestamp, toJson(m));
}
PacketResult<EventPacket> toEventPacket(const PickerStateMessage& m) {
  return JsonPayload::packet(TypeCode::pickerState, m.timestamp, toJson(m));
}
PacketResult<EventPacket> toEventPacket(const DisplayListMessage& m) {
  return JsonPayload::packet(TypeCode::displayList, m.timestamp, toJson(m));
}
PacketResult<EventPacket> toEventPacket(const FleetDisplaysMessage& m) {
  return JsonPayload::packet(TypeCode::fleetDisplays, m.timestamp, toJson(m));
}

FleetSnapshotMessage toFleetSnapshotMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::fleetSnapshot, fromJson<FleetSnapshotMessage>);
}
MachineSelectionMessage toMachineSelectionMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::machineSelection, fromJson<MachineSelectionMessage>);
}
PickerCueMessage toPickerCueMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::pickerCue, fromJson<PickerCueMessage>);
}
PickerStateMessage toPickerStateMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::pickerState, fromJson<PickerStateMessage>);
}
DisplayListMessage toDisplayListMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::displayList, fromJson<DisplayListMessage>);
}
FleetDisplaysMessage toFleetDisplaysMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::fleetDisplays, fromJson<FleetDisplaysMessage>);
}

}  // namespace Trelvani
