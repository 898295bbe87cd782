/*
 * Builds, checks and converts the records that describe the fleet's machines, their displays and
 * the picker. The make functions bring values within limits before sending, and validated filters
 * a display message again on the receiving side, using the same FleetDisplay::rejectReason. Below
 * them, one field list per record drives both its toJson and its fromJson. The packet functions at
 * the end join those forms to type codes.
 */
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

// Turns any double into a whole coordinate within plus or minus maxCoordinate. NaN and infinities
// become 0. The bounds are tested before the cast, because casting a double that does not fit an
// int32 is undefined.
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
  // Both names are cut to maxNameLength, while the geometry is only narrowed from double to float
  // and not checked or clamped.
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
  // Machines past the limit are cut from the end, so the caller's order decides who stays. The
  // recipient gets no special place and may be among those cut.
  if (machines.size() > maxMachines) machines.resize(maxMachines);
  return FleetSnapshotMessage{std::move(machines), recipientDeviceId, timestamp};
}

// Returns a copy of the first machine whose id matches the recipient, or nothing if the list lacks
// it.
std::optional<FleetMachine> FleetSnapshotMessage::recipient() const {
  for (const auto& m : machines)
    if (m.deviceId == recipientDeviceId) return m;
  return std::nullopt;
}

// Negative sizes lose their sign, so a width of -1920 becomes 1920. A size that rounds to 0 or is
// not finite ends up as 0, which rejectReason later reports as "bad-size".
FleetDisplay FleetDisplay::make(std::uint32_t id, const FleetFrame& frame, bool primary, std::string_view name) {
  return FleetDisplay{id,
                      clampCoordinate(frame.x),
                      clampCoordinate(frame.y),
                      clampCoordinate(std::fabs(frame.width)),
                      clampCoordinate(std::fabs(frame.height)),
                      primary,
                      cut(name, maxNameLength)};
}

// Returns the first rule a display list breaks, or nothing if it is acceptable. The list-wide
// rules come before the per-display ones: a list with two primaries and a repeated id reports
// "primary", not "duplicate".
std::optional<std::string> FleetDisplay::rejectReason(const std::vector<FleetDisplay>& displays) {
  if (displays.empty()) return "empty";
  if (displays.size() > maxPerMachine) return "too-many";
  std::size_t primaries = 0;
  for (const auto& d : displays) primaries += d.primary ? 1 : 0;
  // Exactly one display must be primary; none is refused just like two.
  if (primaries != 1) return "primary";
  std::set<std::uint32_t> ids;
  for (const auto& d : displays)
    if (!ids.insert(d.id).second) return "duplicate";
  for (const auto& d : displays) {
    if (d.w < 1 || d.h < 1) return "bad-size";
    // Widened to 64 bits first, since the magnitude of the smallest int32 does not fit in 32 bits.
    const auto magnitude = [](std::int32_t v) { return std::llabs(static_cast<long long>(v)); };
    if (magnitude(d.x) > maxCoordinate || magnitude(d.y) > maxCoordinate || d.w > maxCoordinate || d.h > maxCoordinate)
      return "out-of-range";
    if (Text::characterCount(d.name) > maxNameLength) return "long-name";
  }
  return std::nullopt;
}

// Selects the entries worth sending and counts those that had to be left out. Entries with fewer
// than two displays are skipped without being counted. For valid lists of 1, 2 and 3 displays
// within the caps, the last two are kept and dropped stays 0.
FleetDisplaysMessage::Made FleetDisplaysMessage::make(const std::vector<FleetMachineDisplays>& entries,
                                                      std::uint64_t snapshotTimestamp, std::uint64_t timestamp) {
  Made made{{{}, snapshotTimestamp, timestamp}, 0};
  std::size_t total = 0;
  for (const auto& e : entries) {
    if (e.displays.size() < 2) continue;
    // An entry that would pass the total is skipped whole, and a later, smaller one may still fit.
    if (FleetDisplay::rejectReason(e.displays) || total + e.displays.size() > maxTotalDisplays) {
      ++made.dropped;
      continue;
    }
    total += e.displays.size();
    made.message.machines.push_back(e);
  }
  // The size depends on the encoded text, so the message is encoded again after each removal.
  // Entries go from the end, which favours those listed first.
  while (!made.message.machines.empty() && made.message.encodedSize() > EventPacket::maxPayloadSize) {
    made.message.machines.pop_back();
    ++made.dropped;
  }
  return made;
}

// Applies the receiving side's checks and maps each machine to its displays. Bad entries are
// passed over one by one. If a machine id occurs twice, the later list wins, though both count
// toward the total.
std::unordered_map<UUID, std::vector<FleetDisplay>> FleetDisplaysMessage::validated() const {
  std::unordered_map<UUID, std::vector<FleetDisplay>> out;
  std::size_t total = 0;
  for (const auto& e : machines) {
    if (e.displays.size() < 2 || FleetDisplay::rejectReason(e.displays)) continue;
    // Unlike make, which skips an entry that does not fit, this stops here and ignores all that
    // follow.
    if (total + e.displays.size() > maxTotalDisplays) break;
    out[e.machineId] = e.displays;
    total += e.displays.size();
  }
  return out;
}

// Tells whether the published displays differ from the host's own. With fewer than two displays
// the host should have no entry, matching make, so any published list counts as a difference.
// Otherwise the list must be present and equal, including its order.
bool FleetDisplaysMessage::hostIsMissing(const std::vector<FleetDisplay>& own,
                                         const std::optional<std::vector<FleetDisplay>>& published) {
  if (own.size() < 2) return published.has_value();
  return !published || *published != own;
}

std::size_t FleetDisplaysMessage::encodedSize() const {
  const auto text = Json::encode(toJson(*this));
  // Text that cannot be encoded counts as larger than any cap, so make keeps removing entries
  // until the rest encodes or none is left.
  return text ? text->size() : std::numeric_limits<std::size_t>::max();
}

// ---- JSON forms ----------------------------------------------------------------

// The field lists, in reading order.
namespace {
// Each list serves writing and reading alike, so a key changed here changes both directions at
// once.
constexpr auto machineFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("hostname", m.hostname);
  f.required("displayName", m.displayName);
  f.required("originX", m.originX);
  f.required("originY", m.originY);
  f.required("width", m.width);
  f.required("height", m.height);
  f.required("isHost", m.isHost);
  f.required("isOnline", m.isOnline);
};

constexpr auto snapshotFields = [](auto& f, auto& m) {
  f.required("machines", m.machines);
  f.required("recipientDeviceId", m.recipientDeviceId);
  f.required("timestamp", m.timestamp);
};

constexpr auto selectionFields = [](auto& f, auto& m) {
  f.required("requestingDeviceId", m.requestingDeviceId);
  f.required("targetDeviceId", m.targetDeviceId);
  f.required("timestamp", m.timestamp);
  // The display is optional, so a selection can name just a machine.
  f.optional("displayId", m.displayId);
};

constexpr auto pickerCueFields = [](auto& f, auto& m) {
  f.required("activeName", m.activeName);
  f.required("isOpen", m.isOpen);
  f.required("timestamp", m.timestamp);
};

constexpr auto pickerStateFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("isOpen", m.isOpen);
  f.required("timestamp", m.timestamp);
};

// One-letter keys keep each display short, which matters because make fits the whole fleet's
// displays into a single payload.
constexpr auto displayFields = [](auto& f, auto& d) {
  f.required("i", d.id);
  f.required("x", d.x);
  f.required("y", d.y);
  f.required("w", d.w);
  f.required("h", d.h);
  f.required("p", d.primary);
  f.required("n", d.name);
};

constexpr auto displayListFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("displays", m.displays);
  f.required("timestamp", m.timestamp);
};

constexpr auto machineDisplaysFields = [](auto& f, auto& m) {
  f.required("m", m.machineId);
  f.required("d", m.displays);
};

// "st" is the timestamp of the snapshot and "ts" that of this message; both are 64-bit values, so
// swapping them would go unnoticed by the compiler.
constexpr auto fleetDisplaysFields = [](auto& f, auto& m) {
  f.required("ms", m.machines);
  f.required("st", m.snapshotTimestamp);
  f.required("ts", m.timestamp);
};
}  // namespace

json toJson(const FleetMachine& m) { return Json::write(m, machineFields); }
json toJson(const FleetSnapshotMessage& m) { return Json::write(m, snapshotFields); }
json toJson(const MachineSelectionMessage& m) { return Json::write(m, selectionFields); }
json toJson(const PickerCueMessage& m) { return Json::write(m, pickerCueFields); }
json toJson(const PickerStateMessage& m) { return Json::write(m, pickerStateFields); }
json toJson(const FleetDisplay& d) { return Json::write(d, displayFields); }
json toJson(const DisplayListMessage& m) { return Json::write(m, displayListFields); }
json toJson(const FleetMachineDisplays& m) { return Json::write(m, machineDisplaysFields); }
json toJson(const FleetDisplaysMessage& m) { return Json::write(m, fleetDisplaysFields); }

// These specializations are what the packet readers below hand to JsonPayload::read, each with its
// own type code.
template <>
FleetMachine fromJson<FleetMachine>(const json& o) {
  return Json::read<FleetMachine>(o, "FleetMachine", machineFields);
}
template <>
FleetSnapshotMessage fromJson<FleetSnapshotMessage>(const json& o) {
  return Json::read<FleetSnapshotMessage>(o, "FleetSnapshotMessage", snapshotFields);
}
template <>
MachineSelectionMessage fromJson<MachineSelectionMessage>(const json& o) {
  return Json::read<MachineSelectionMessage>(o, "MachineSelectionMessage", selectionFields);
}
template <>
PickerCueMessage fromJson<PickerCueMessage>(const json& o) {
  return Json::read<PickerCueMessage>(o, "PickerCueMessage", pickerCueFields);
}
template <>
PickerStateMessage fromJson<PickerStateMessage>(const json& o) {
  return Json::read<PickerStateMessage>(o, "PickerStateMessage", pickerStateFields);
}
template <>
FleetDisplay fromJson<FleetDisplay>(const json& o) {
  return Json::read<FleetDisplay>(o, "FleetDisplay", displayFields);
}
template <>
DisplayListMessage fromJson<DisplayListMessage>(const json& o) {
  return Json::read<DisplayListMessage>(o, "DisplayListMessage", displayListFields);
}
template <>
FleetMachineDisplays fromJson<FleetMachineDisplays>(const json& o) {
  return Json::read<FleetMachineDisplays>(o, "FleetMachineDisplays", machineDisplaysFields);
}
template <>
FleetDisplaysMessage fromJson<FleetDisplaysMessage>(const json& o) {
  return Json::read<FleetDisplaysMessage>(o, "FleetDisplaysMessage", fleetDisplaysFields);
}

// ---- packets -------------------------------------------------------------------

PacketResult<EventPacket> toEventPacket(const FleetSnapshotMessage& m) {
  // The record's timestamp is passed for the packet and is also part of the JSON.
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
  // A message from make has already been trimmed to maxPayloadSize; one filled in by hand has not.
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
  // Reading does not apply the display rules; validated does that as a separate step.
  return JsonPayload::read(p, TypeCode::fleetDisplays, fromJson<FleetDisplaysMessage>);
}

}  // namespace Trelvani
