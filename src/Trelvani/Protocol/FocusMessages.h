/*
 * Plain value records for passing pointer focus between devices, with the enumerations they use
 * and two independent ways to carry them. On the binary path a record goes through the
 * toEventPacket overload chosen by its type and comes back through the reader named after it. On
 * the JSON path toJson and fromJson do the same for the records and for the enumerations. The
 * records hold data only: they do not check that ids belong together, so matching a reply to its
 * request by device and token is left to the code that uses them.
 */
#pragma once
// The ten focus-protocol messages (0xF0-0xF9) with their fixed payload
// layouts, and the enumerations of the protocol.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

// The numbers are fixed because the code is stored as a byte, so a new reason needs a new number
// and existing ones must keep theirs.
enum class DenyReason : std::uint8_t { endOfChain = 0, noNeighbor = 1, invalidToken = 2, timeout = 3, alreadyActive = 4 };
// Optional because a byte can hold values that no case has, such as 9; casting one directly would
// yield a DenyReason that no switch handles.
std::optional<DenyReason> denyReasonFromRaw(std::uint8_t raw);
std::string_view description(DenyReason r);
std::string_view userMessage(DenyReason r);

// Byte codes like those of DenyReason. edge is 0 and also the default in the grant and release
// records, so a record left unfilled means edge placement.
enum class FocusPlacement : std::uint8_t { edge = 0, center = 1, wall = 2 };
std::optional<FocusPlacement> focusPlacementFromRaw(std::uint8_t raw);
std::string_view description(FocusPlacement p);

// Unlike the two enumerations above, the three state enumerations have no explicit numbers and are
// identified by text. Reordering cases leaves their raw values alone, while renaming one changes
// what is written and what can be parsed.
enum class FocusState { inactive, active, transferring, releasing };
enum class MasterState { masterActive, masterInactive, masterTransferring };
enum class ClientState { clientInactive, clientActive, clientReleasing };
// The raw values are the case names; parsing is exact.
std::string_view rawValue(FocusState s);
std::string_view rawValue(MasterState s);
std::string_view rawValue(ClientState s);
// Parsing being exact, "Active" or " active" gives no value while "active" gives
// FocusState::active. The same spelling rule holds for the two parsers below, whose case names
// carry the master or client prefix.
std::optional<FocusState> focusStateFromRaw(std::string_view raw);
std::optional<MasterState> masterStateFromRaw(std::string_view raw);
std::optional<ClientState> clientStateFromRaw(std::string_view raw);

struct GrantFocusMessage {
  UUID targetDeviceId;
  UUID tokenId;
  Edge edge = Edge::left;
  float mouseY = 0;
  // This field and the two after it form the tail served by the tolerant readers further down; the
  // defaults here are edge, no overshoot and display 0.
  FocusPlacement placement = FocusPlacement::edge;
  float overshootPx = 0;
  std::uint32_t targetDisplayId = 0;
  std::uint64_t timestamp = 0;
  // The defaulted comparison covers every field, the timestamp included, so two grants that differ
  // only in time are unequal. Floats compare exactly, and a NaN makes a record unequal even to
  // itself.
  friend bool operator==(const GrantFocusMessage&, const GrantFocusMessage&) = default;
};

struct FocusAcquiredMessage {
  UUID deviceId;
  UUID tokenId;
  std::uint64_t timestamp = 0;
  friend bool operator==(const FocusAcquiredMessage&, const FocusAcquiredMessage&) = default;
};

struct ReleaseFocusMessage {
  UUID deviceId;
  UUID tokenId;
  Edge edge = Edge::left;
  float mouseY = 0;
  // Placement and overshoot mirror the grant, but a release has no display id, so the two tails
  // differ in length and layout code cannot be shared blindly.
  FocusPlacement placement = FocusPlacement::edge;
  float overshootPx = 0;
  std::uint64_t timestamp = 0;
  friend bool operator==(const ReleaseFocusMessage&, const ReleaseFocusMessage&) = default;
};

struct ReleaseAckMessage {
  UUID deviceId;
  UUID tokenId;
  // Empty means that no device is named, which keeps that state distinct from every UUID value.
  std::optional<UUID> transferredTo;
  std::uint64_t timestamp = 0;
  friend bool operator==(const ReleaseAckMessage&, const ReleaseAckMessage&) = default;
};

struct DenyReleaseMessage {
  UUID deviceId;
  UUID tokenId;
  DenyReason reason = DenyReason::endOfChain;
  std::uint64_t timestamp = 0;
  friend bool operator==(const DenyReleaseMessage&, const DenyReleaseMessage&) = default;
};

struct DenyFocusMessage {
  UUID deviceId;
  UUID tokenId;
  DenyReason reason = DenyReason::endOfChain;
  std::uint64_t timestamp = 0;
  friend bool operator==(const DenyFocusMessage&, const DenyFocusMessage&) = default;
};

struct HeartbeatMessage {
  UUID deviceId;
  bool hasFocus = false;
  // Independent of hasFocus: the type permits focus without a token and a token without focus, so
  // test this optional itself before reading it.
  std::optional<UUID> tokenId;
  std::uint64_t timestamp = 0;
  // Sixteen bits limit the interval to 65535 ms. An absent interval is distinct from an interval
  // of 0.
  std::optional<std::uint16_t> intervalMs;
  friend bool operator==(const HeartbeatMessage&, const HeartbeatMessage&) = default;
};

struct HeartbeatAckMessage {
  UUID deviceId;
  UUID ackFor;
  std::uint64_t timestamp = 0;
  friend bool operator==(const HeartbeatAckMessage&, const HeartbeatAckMessage&) = default;
};

struct FocusRevokedMessage {
  UUID deviceId;
  UUID tokenId;
  // Free text, unlike the coded DenyReason of the two denials. Because the writer shortens it, a
  // 300-byte reason does not compare equal after a round trip.
  std::string reason;
  std::uint64_t timestamp = 0;
  friend bool operator==(const FocusRevokedMessage&, const FocusRevokedMessage&) = default;
};

struct ScreenInfoMessage {
  UUID deviceId;
  // Width and height start at 0, so code that divides by them must not be given an unfilled
  // record.
  float screenWidth = 0;
  float screenHeight = 0;
  std::uint64_t timestamp = 0;
  friend bool operator==(const ScreenInfoMessage&, const ScreenInfoMessage&) = default;
};

// Writers: the record's code, its timestamp in the header, the fixed layout.
// They never fail. A revocation reason is cut to 255 bytes at a character
// boundary.
EventPacket toEventPacket(const GrantFocusMessage& m);
EventPacket toEventPacket(const FocusAcquiredMessage& m);
EventPacket toEventPacket(const ReleaseFocusMessage& m);
EventPacket toEventPacket(const ReleaseAckMessage& m);
EventPacket toEventPacket(const DenyReleaseMessage& m);
EventPacket toEventPacket(const DenyFocusMessage& m);
EventPacket toEventPacket(const HeartbeatMessage& m);
EventPacket toEventPacket(const HeartbeatAckMessage& m);
EventPacket toEventPacket(const FocusRevokedMessage& m);
EventPacket toEventPacket(const ScreenInfoMessage& m);

// Readers: PacketError::unknownEventType for another code, invalidPayload for
// a short payload, an out-of-range code, or a pointer height or screen size
// that is not a finite number. Bytes after the known fields are ignored.
GrantFocusMessage toGrantFocusMessage(const EventPacket& p);
// Return types cannot select an overload, so each reader has its own name and the caller must look
// at the packet's event type before choosing one.
FocusAcquiredMessage toFocusAcquiredMessage(const EventPacket& p);
ReleaseFocusMessage toReleaseFocusMessage(const EventPacket& p);
ReleaseAckMessage toReleaseAckMessage(const EventPacket& p);
DenyReleaseMessage toDenyReleaseMessage(const EventPacket& p);
DenyFocusMessage toDenyFocusMessage(const EventPacket& p);
HeartbeatMessage toHeartbeatMessage(const EventPacket& p);
HeartbeatAckMessage toHeartbeatAckMessage(const EventPacket& p);
FocusRevokedMessage toFocusRevokedMessage(const EventPacket& p);
ScreenInfoMessage toScreenInfoMessage(const EventPacket& p);

// Tolerant field readers of the grant and the release tails.
FocusPlacement readPlacement(EventPacket::ByteView payload, std::size_t at);
// The offset counts from the start of the whole payload, not from the start of the tail.
float readOvershootPx(EventPacket::ByteView payload, std::size_t at);
std::uint32_t readTargetDisplayId(EventPacket::ByteView payload, std::size_t at);

// json_fwd.hpp only forward-declares the JSON type, so a source that calls these or inspects the
// result needs the full nlohmann/json.hpp.
nlohmann::json toJson(const GrantFocusMessage& m);
nlohmann::json toJson(const FocusAcquiredMessage& m);
nlohmann::json toJson(const ReleaseFocusMessage& m);
nlohmann::json toJson(const ReleaseAckMessage& m);
nlohmann::json toJson(const DenyReleaseMessage& m);
nlohmann::json toJson(const DenyFocusMessage& m);
nlohmann::json toJson(const HeartbeatMessage& m);
nlohmann::json toJson(const HeartbeatAckMessage& m);
nlohmann::json toJson(const FocusRevokedMessage& m);
nlohmann::json toJson(const ScreenInfoMessage& m);
nlohmann::json toJson(DenyReason r);
nlohmann::json toJson(FocusPlacement p);
nlohmann::json toJson(FocusState s);
nlohmann::json toJson(MasterState s);
nlohmann::json toJson(ClientState s);

// Explicit specializations, called with the type spelled out, as in fromJson<DenyReason>(j). They
// must be declared before first use, so include this header wherever one of these types is parsed.
template <> GrantFocusMessage fromJson<GrantFocusMessage>(const nlohmann::json&);
template <> FocusAcquiredMessage fromJson<FocusAcquiredMessage>(const nlohmann::json&);
template <> ReleaseFocusMessage fromJson<ReleaseFocusMessage>(const nlohmann::json&);
template <> ReleaseAckMessage fromJson<ReleaseAckMessage>(const nlohmann::json&);
template <> DenyReleaseMessage fromJson<DenyReleaseMessage>(const nlohmann::json&);
template <> DenyFocusMessage fromJson<DenyFocusMessage>(const nlohmann::json&);
template <> HeartbeatMessage fromJson<HeartbeatMessage>(const nlohmann::json&);
template <> HeartbeatAckMessage fromJson<HeartbeatAckMessage>(const nlohmann::json&);
template <> FocusRevokedMessage fromJson<FocusRevokedMessage>(const nlohmann::json&);
template <> ScreenInfoMessage fromJson<ScreenInfoMessage>(const nlohmann::json&);
template <> DenyReason fromJson<DenyReason>(const nlohmann::json&);
template <> FocusPlacement fromJson<FocusPlacement>(const nlohmann::json&);
template <> FocusState fromJson<FocusState>(const nlohmann::json&);
template <> MasterState fromJson<MasterState>(const nlohmann::json&);
template <> ClientState fromJson<ClientState>(const nlohmann::json&);

}  // namespace Trelvani
