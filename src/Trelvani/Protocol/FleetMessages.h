#pragma once
// The host's fleet view and machine-picker messages (0x40-0x45), all JSON.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

// A rectangle in the host's arrangement, in double precision.
struct FleetFrame {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const FleetFrame&, const FleetFrame&) = default;
};

struct FleetMachine {
  UUID deviceId;
  std::string hostname;
  std::string displayName;
  float originX = 0, originY = 0, width = 0, height = 0;
  bool isHost = false;
  bool isOnline = false;

  static constexpr std::size_t maxNameLength = 48;
  // Stores the geometry as the nearest single-precision values and cuts both
  // names to 48 user-perceived characters.
  static FleetMachine make(const UUID& deviceId, std::string_view hostname, std::string_view displayName,
                           double originX, double originY, double width, double height, bool isHost, bool isOnline);
  FleetFrame frame() const { return {originX, originY, width, height}; }
  friend bool operator==(const FleetMachine&, const FleetMachine&) = default;
};

struct FleetSnapshotMessage {
  std::vector<FleetMachine> machines;
  UUID recipientDeviceId;
  std::uint64_t timestamp = 0;

  static constexpr std::size_t maxMachines = 12;
  // Keeps the first 12 machines.
  static FleetSnapshotMessage make(std::vector<FleetMachine> machines, const UUID& recipientDeviceId,
                                   std::uint64_t timestamp);
  // The first machine with the recipient's id.
  std::optional<FleetMachine> recipient() const;
  friend bool operator==(const FleetSnapshotMessage&, const FleetSnapshotMessage&) = default;
};

struct MachineSelectionMessage {
  UUID requestingDeviceId;
  UUID targetDeviceId;
  std::uint64_t timestamp = 0;
  std::optional<std::uint32_t> displayId;
  friend bool operator==(const MachineSelectionMessage&, const MachineSelectionMessage&) = default;
};

struct PickerCueMessage {
  std::string activeName;
  bool isOpen = false;
  std::uint64_t timestamp = 0;
  friend bool operator==(const PickerCueMessage&, const PickerCueMessage&) = default;
};

struct PickerStateMessage {
  UUID deviceId;
  bool isOpen = false;
  std::uint64_t timestamp = 0;
  friend bool operator==(const PickerStateMessage&, const PickerStateMessage&) = default;
};

struct FleetDisplay {
  std::uint32_t id = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool primary = false;
  std::string name;

  static constexpr std::size_t maxNameLength = 32;
  static constexpr std::int32_t maxCoordinate = 32768;
  static constexpr std::size_t maxPerMachine = 4;

  // Coordinates: non-finite gives 0, rounded half away from zero, clamped to
  // ±32768; width and height as magnitudes. The name is cut to 32
  // user-perceived characters.
  static FleetDisplay make(std::uint32_t id, const FleetFrame& frame, bool primary, std::string_view name);
  // Why one machine's display list is unacceptable ("empty", "too-many",
  // "primary", "duplicate", "bad-size", "out-of-range", "long-name"), or
  // nothing.
  static std::optional<std::string> rejectReason(const std::vector<FleetDisplay>& displays);
  FleetFrame frame() const { return {double(x), double(y), double(w), double(h)}; }
  friend bool operator==(const FleetDisplay&, const FleetDisplay&) = default;
};

struct DisplayListMessage {
  UUID deviceId;
  std::vector<FleetDisplay> displays;
  std::uint64_t timestamp = 0;
  friend bool operator==(const DisplayListMessage&, const DisplayListMessage&) = default;
};

struct FleetMachineDisplays {
  UUID machineId;
  std::vector<FleetDisplay> displays;
  friend bool operator==(const FleetMachineDisplays&, const FleetMachineDisplays&) = default;
};

struct FleetDisplaysMessage {
  std::vector<FleetMachineDisplays> machines;
  std::uint64_t snapshotTimestamp = 0;
  std::uint64_t timestamp = 0;

  static constexpr std::size_t maxTotalDisplays = 24;

  struct Made;
  // Accepts machines with two or more acceptable displays while the total
  // stays within 24, then drops machines from the end until the JSON form
  // fits into one packet.
  static Made make(const std::vector<FleetMachineDisplays>& entries, std::uint64_t snapshotTimestamp,
                   std::uint64_t timestamp);
  // The acceptable lists by machine; the walk stops at the first entry that
  // would exceed 24 displays.
  std::unordered_map<UUID, std::vector<FleetDisplay>> validated() const;
  static bool hostIsMissing(const std::vector<FleetDisplay>& own,
                            const std::optional<std::vector<FleetDisplay>>& published);
  // Bytes of the JSON form; the largest value when it cannot be encoded.
  std::size_t encodedSize() const;
  friend bool operator==(const FleetDisplaysMessage&, const FleetDisplaysMessage&) = default;
};

struct FleetDisplaysMessage::Made {
  FleetDisplaysMessage message;
  std::size_t dropped = 0;
};

// JSON writers; see JsonPayload::packet.
PacketResult<EventPacket> toEventPacket(const FleetSnapshotMessage& m);
PacketResult<EventPacket> toEventPacket(const MachineSelectionMessage& m);
PacketResult<EventPacket> toEventPacket(const PickerCueMessage& m);
PacketResult<EventPacket> toEventPacket(const PickerStateMessage& m);
PacketResult<EventPacket> toEventPacket(const DisplayListMessage& m);
PacketResult<EventPacket> toEventPacket(const FleetDisplaysMessage& m);

// Readers throw PacketError (unknownEventType, invalidPayload).
FleetSnapshotMessage toFleetSnapshotMessage(const EventPacket& p);
MachineSelectionMessage toMachineSelectionMessage(const EventPacket& p);
PickerCueMessage toPickerCueMessage(const EventPacket& p);
PickerStateMessage toPickerStateMessage(const EventPacket& p);
DisplayListMessage toDisplayListMessage(const EventPacket& p);
FleetDisplaysMessage toFleetDisplaysMessage(const EventPacket& p);

nlohmann::json toJson(const FleetMachine& m);
nlohmann::json toJson(const FleetSnapshotMessage& m);
nlohmann::json toJson(const MachineSelectionMessage& m);
nlohmann::json toJson(const PickerCueMessage& m);
nlohmann::json toJson(const PickerStateMessage& m);
nlohmann::json toJson(const FleetDisplay& m);
nlohmann::json toJson(const DisplayListMessage& m);
nlohmann::json toJson(const FleetMachineDisplays& m);
nlohmann::json toJson(const FleetDisplaysMessage& m);
template <> FleetMachine fromJson<FleetMachine>(const nlohmann::json&);
template <> FleetSnapshotMessage fromJson<FleetSnapshotMessage>(const nlohmann::json&);
template <> MachineSelectionMessage fromJson<MachineSelectionMessage>(const nlohmann::json&);
template <> PickerCueMessage fromJson<PickerCueMessage>(const nlohmann::json&);
template <> PickerStateMessage fromJson<PickerStateMessage>(const nlohmann::json&);
template <> FleetDisplay fromJson<FleetDisplay>(const nlohmann::json&);
template <> DisplayListMessage fromJson<DisplayListMessage>(const nlohmann::json&);
template <> FleetMachineDisplays fromJson<FleetMachineDisplays>(const nlohmann::json&);
template <> FleetDisplaysMessage fromJson<FleetDisplaysMessage>(const nlohmann::json&);

}  // namespace Trelvani
