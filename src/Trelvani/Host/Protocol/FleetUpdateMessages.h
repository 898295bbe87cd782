#pragma once
// The fleet update messages: the host's hint which build to update to (0x70)
// and a client's report where its own update stands (0x71), both JSON.
// Writers never fail (a form that cannot be encoded gives an empty payload);
// readers throw PacketError::unknownEventType for another type and
// PacketError::invalidPayload for a payload that does not decode or carries a
// negative build.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

inline constexpr std::uint8_t fleetUpdateHintType = 0x70;
inline constexpr std::uint8_t fleetUpdateStatusType = 0x71;

enum class FleetUpdateState { capable, deferred, checking, downloading, installing, failed, needsUser };
inline constexpr FleetUpdateState allFleetUpdateStates[] = {
    FleetUpdateState::capable,    FleetUpdateState::deferred, FleetUpdateState::checking,
    FleetUpdateState::downloading, FleetUpdateState::installing, FleetUpdateState::failed,
    FleetUpdateState::needsUser};
std::string_view rawValue(FleetUpdateState state);
std::optional<FleetUpdateState> fleetUpdateStateFromRaw(std::string_view raw);

enum class FleetUpdateDetailStep { verifying, staging };
std::string_view rawValue(FleetUpdateDetailStep step);
std::optional<FleetUpdateDetailStep> fleetUpdateDetailStepFromRaw(std::string_view raw);

struct FleetUpdateHintMessage {
  std::int64_t targetBuild = 0;
  std::string targetVersion;
  UUID requestId;
  std::uint64_t timestamp = 0;
  friend bool operator==(const FleetUpdateHintMessage&, const FleetUpdateHintMessage&) = default;
};

struct FleetUpdateStatusMessage {
  std::optional<UUID> requestId;
  std::int64_t build = 0;
  FleetUpdateState state = FleetUpdateState::capable;
  std::optional<std::string> reason;
  std::uint64_t timestamp = 0;
  std::optional<std::string> step;
  std::optional<std::int64_t> received;
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> quietInS;

  // The detail step `step` names, if it names one.
  std::optional<FleetUpdateDetailStep> detailStep() const;
  friend bool operator==(const FleetUpdateStatusMessage&, const FleetUpdateStatusMessage&) = default;
};

EventPacket toEventPacket(const FleetUpdateHintMessage& m);
EventPacket toEventPacket(const FleetUpdateStatusMessage& m);
FleetUpdateHintMessage toFleetUpdateHintMessage(const EventPacket& p);
FleetUpdateStatusMessage toFleetUpdateStatusMessage(const EventPacket& p);

nlohmann::json toJson(const FleetUpdateHintMessage& m);
nlohmann::json toJson(const FleetUpdateStatusMessage& m);
template <> FleetUpdateHintMessage fromJson<FleetUpdateHintMessage>(const nlohmann::json&);
template <> FleetUpdateStatusMessage fromJson<FleetUpdateStatusMessage>(const nlohmann::json&);

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::FleetUpdateHintMessage> {
  std::size_t operator()(const Trelvani::FleetUpdateHintMessage& m) const noexcept;
};
template <>
struct std::hash<Trelvani::FleetUpdateStatusMessage> {
  std::size_t operator()(const Trelvani::FleetUpdateStatusMessage& m) const noexcept;
};
