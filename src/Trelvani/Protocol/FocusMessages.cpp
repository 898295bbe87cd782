#include "Trelvani/Protocol/FocusMessages.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

using nlohmann::json;
using Wire::Bytes;

// ---- enumerations ----------------------------------------------------------

std::optional<DenyReason> denyReasonFromRaw(std::uint8_t raw) {
  if (raw <= 4) return static_cast<DenyReason>(raw);
  return std::nullopt;
}

std::string_view description(DenyReason r) {
  switch (r) {
    case DenyReason::endOfChain: return "End of chain - no more devices in that direction";
    case DenyReason::noNeighbor: return "No neighbor device configured in screen layout";
    case DenyReason::invalidToken: return "Invalid or expired focus token";
    case DenyReason::timeout: return "Client did not respond in time";
    case DenyReason::alreadyActive: return "Client already has focus";
  }
  return "";
}

std::string_view userMessage(DenyReason r) {
  switch (r) {
    case DenyReason::endOfChain:
    case DenyReason::noNeighbor: return "No more devices in this direction";
    case DenyReason::invalidToken: return "Focus session expired";
    case DenyReason::timeout: return "Connection timeout";
    case DenyReason::alreadyActive: return "Device already active";
  }
  return "";
}

std::optional<FocusPlacement> focusPlacementFromRaw(std::uint8_t raw) {
  if (raw <= 2) return static_cast<FocusPlacement>(raw);
  return std::nullopt;
}

std::string_view description(FocusPlacement p) {
  switch (p) {
    case FocusPlacement::edge: return "edge";
    case FocusPlacement::center: return "center";
    case FocusPlacement::wall: return "wall";
  }
  return "edge";
}

namespace {
constexpr std::array<std::string_view, 4> kFocusStates = {"inactive", "active", "transferring", "releasing"};
constexpr std::array<std::string_view, 3> kMasterStates = {"masterActive", "masterInactive", "masterTransferring"};
constexpr std::array<std::string_view, 3> kClientStates = {"clientInactive", "clientActive", "clientReleasing"};

template <typename E, std::size_t N>
std::optional<E> byName(const std::array<std::string_view, N>& names, std::string_view raw) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == raw) return static_cast<E>(i);
  return std::nullopt;
}
}  // namespace

std::string_view rawValue(FocusState s) { return kFocusStates[static_cast<std::size_t>(s)]; }
std::string_view rawValue(MasterState s) { return kMasterStates[static_cast<std::size_t>(s)]; }
std::string_view rawValue(ClientState s) { return kClientStates[static_cast<std::size_t>(s)]; }
std::optional<FocusState> focusStateFromRaw(std::string_view raw) { return byName<FocusState>(kFocusStates, raw); }
std::optional<MasterState> masterStateFromRaw(std::string_view raw) { return byName<MasterState>(kMasterStates, raw); }
std::optional<ClientState> clientStateFromRaw(std::string_view raw) { return byName<ClientState>(kClientStates, raw); }

// ---- writers ---------------------------------------------------------------

namespace {
EventPacket make(std::uint8_t type, std::uint64_t timestamp, Bytes payload) {
  return EventPacket{type, timestamp, std::move(payload)};
}

Bytes twoIds(const UUID& a, const UUID& b, std::size_t reserve) {
  Bytes p;
  p.reserve(reserve);
  Wire::putUUID(p, a);
  Wire::putUUID(p, b);
  return p;
}

// A text for a one- or two-byte count: at most 255 bytes, never a split
// character.
std::string_view limitedText(std::string_view text) {
  if (!Text::isValidUtf8(text)) return {};
  return Text::prefixAtBoundary(text, 255);
}
}  // namespace

EventPacket toEventPacket(const GrantFocusMessage& m) {
  Bytes p = twoIds(m.targetDeviceId, m.tokenId, 46);
  Wire::putU8(p, rawValue(m.edge));
  Wire::putF32LE(p, m.mouseY);
  Wire::putU8(p, static_cast<std::uint8_t>(m.placement));
  Wire::putF32LE(p, m.overshootPx);
  Wire::putU32LE(p, m.targetDisplayId);
  return make(TypeCode::grantFocus, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const FocusAcquiredMessage& m) {
  return make(TypeCode::focusAcquired, m.timestamp, twoIds(m.deviceId, m.tokenId, 32));
}

EventPacket toEventPacket(const ReleaseFocusMessage& m) {
  Bytes p = twoIds(m.deviceId, m.tokenId, 42);
  Wire::putU8(p, rawValue(m.edge));
  Wire::putF32LE(p, m.mouseY);
  Wire::putU8(p, static_cast<std::uint8_t>(m.placement));
  Wire::putF32LE(p, m.overshootPx);
  return make(TypeCode::releaseFocus, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const ReleaseAckMessage& m) {
  Bytes p = twoIds(m.deviceId, m.tokenId, 49);
  Wire::putU8(p, m.transferredTo ? 1 : 0);
  if (m.transferredTo) Wire::putUUID(p, *m.transferredTo);
  return make(TypeCode::releaseAck, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const DenyReleaseMessage& m) {
  Bytes p = twoIds(m.deviceId, m.tokenId, 33);
  Wire::putU8(p, static_cast<std::uint8_t>(m.reason));
  return make(TypeCode::denyRelease, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const DenyFocusMessage& m) {
  Bytes p = twoIds(m.deviceId, m.tokenId, 33);
  Wire::putU8(p, static_cast<std::uint8_t>(m.reason));
  return make(TypeCode::denyFocus, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const HeartbeatMessage& m) {
  Bytes p;
  p.reserve(36);
  Wire::putUUID(p, m.deviceId);
  Wire::putU8(p, m.hasFocus ? 1 : 0);
  Wire::putU8(p, m.tokenId ? 1 : 0);
  if (m.tokenId) Wire::putUUID(p, *m.tokenId);
  if (m.intervalMs) Wire::putU16BE(p, *m.intervalMs);
  return make(TypeCode::heartbeat, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const HeartbeatAckMessage& m) {
  return make(TypeCode::heartbeatAck, m.timestamp, twoIds(m.deviceId, m.ackFor, 32));
}

EventPacket toEventPacket(const FocusRevokedMessage& m) {
  const auto reason = limitedText(m.reason);
  Bytes p = twoIds(m.deviceId, m.tokenId, 34 + reason.size());
  Wire::putU16LE(p, static_cast<std::uint16_t>(reason.size()));
  Wire::putText(p, reason);
  return make(TypeCode::focusRevoked, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const ScreenInfoMessage& m) {
  Bytes p;
  p.reserve(24);
  Wire::putUUID(p, m.deviceId);
  Wire::putF32LE(p, m.screenWidth);
  Wire::putF32LE(p, m.screenHeight);
  return make(TypeCode::screenInfo, m.timestamp, std::move(p));
}

// ---- readers ---------------------------------------------------------------

FocusPlacement readPlacement(EventPacket::ByteView payload, std::size_t at) {
  if (at >= payload.size()) return FocusPlacement::edge;
  switch (payload[at]) {
    case 1: return FocusPlacement::center;
    case 2: return FocusPlacement::wall;
    default: return FocusPlacement::edge;
  }
}

float readOvershootPx(EventPacket::ByteView payload, std::size_t at) {
  if (payload.size() < at || payload.size() - at < 4) return 0;
  const float v = Wire::f32LE(payload, at);
  if (!std::isfinite(v) || v < 0) return 0;
  return v > 10000.0f ? 10000.0f : v;
}

std::uint32_t readTargetDisplayId(EventPacket::ByteView payload, std::size_t at) {
  if (payload.size() < at || payload.size() - at < 4) return 0;
  return Wire::u32LE(payload, at);
}

namespace {
const Bytes& expect(const EventPacket& p, std::uint8_t type, std::size_t minimum) {
  if (p.eventType != type) throw PacketError(PacketError::unknownEventType);
  if (p.payload.size() < minimum) throw PacketError(PacketError::invalidPayload);
  return p.payload;
}

Edge edgeAt(const Bytes& b, std::size_t at) {
  const auto e = edgeFromRaw(b[at]);
  if (!e) throw PacketError(PacketError::invalidPayload);
  return *e;
}

// Heights and sizes end up as integer pixels at the receiver: a value that is
// not a number is refused here rather than converted there.
float finiteAt(const Bytes& b, std::size_t at) {
  const float v = Wire::f32LE(b, at);
  if (!std::isfinite(v)) throw PacketError(PacketError::invalidPayload);
  return v;
}

DenyReason reasonAt(const Bytes& b, std::size_t at) {
  const auto r = denyReasonFromRaw(b[at]);
  if (!r) throw PacketError(PacketError::invalidPayload);
  return *r;
}
}  // namespace

GrantFocusMessage toGrantFocusMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::grantFocus, 37);
  return GrantFocusMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16),   edgeAt(b, 32),
                           finiteAt(b, 33),    readPlacement(b, 37),  readOvershootPx(b, 38),
                           readTargetDisplayId(b, 42), p.timestamp};
}

FocusAcquiredMessage toFocusAcquiredMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::focusAcquired, 32);
  return FocusAcquiredMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), p.timestamp};
}

ReleaseFocusMessage toReleaseFocusMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::releaseFocus, 37);
  return ReleaseFocusMessage{Wire::uuidAt(b, 0),   Wire::uuidAt(b, 16),    edgeAt(b, 32), finiteAt(b, 33),
                             readPlacement(b, 37), readOvershootPx(b, 38), p.timestamp};
}

ReleaseAckMessage toReleaseAckMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::releaseAck, 33);
  ReleaseAckMessage m{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), std::nullopt, p.timestamp};
  if (b[32] == 1) {
    if (b.size() < 49) throw PacketError(PacketError::invalidPayload);
    m.transferredTo = Wire::uuidAt(b, 33);
  }
  return m;
}

DenyReleaseMessage toDenyReleaseMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::denyRelease, 33);
  return DenyReleaseMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), reasonAt(b, 32), p.timestamp};
}

DenyFocusMessage toDenyFocusMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::denyFocus, 33);
  return DenyFocusMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), reasonAt(b, 32), p.timestamp};
}

HeartbeatMessage toHeartbeatMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::heartbeat, 18);
  HeartbeatMessage m{Wire::uuidAt(b, 0), b[16] == 1, std::nullopt, p.timestamp, std::nullopt};
  std::size_t interval = 18;
  if (b[17] == 1) {
    if (b.size() < 34) throw PacketError(PacketError::invalidPayload);
    m.tokenId = Wire::uuidAt(b, 18);
    interval = 34;
  }
  if (b.size() >= interval + 2) {
    const auto v = Wire::u16BE(b, interval);
    if (v != 0) m.intervalMs = v;
  }
  return m;
}

HeartbeatAckMessage toHeartbeatAckMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::heartbeatAck, 32);
  return HeartbeatAckMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), p.timestamp};
}

FocusRevokedMessage toFocusRevokedMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::focusRevoked, 34);
  const std::size_t n = Wire::u16LE(b, 32);
  if (b.size() < 34 + n) throw PacketError(PacketError::invalidPayload);
  std::string reason(reinterpret_cast<const char*>(b.data()) + 34, n);
  if (!Text::isValidUtf8(reason)) reason = "Unknown reason";
  return FocusRevokedMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), std::move(reason), p.timestamp};
}

ScreenInfoMessage toScreenInfoMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::screenInfo, 24);
  return ScreenInfoMessage{Wire::uuidAt(b, 0), finiteAt(b, 16), finiteAt(b, 20), p.timestamp};
}

// ---- keyed JSON form ---------------------------------------------------------

json toJson(DenyReason r) { return static_cast<std::uint8_t>(r); }
json toJson(FocusPlacement p) { return static_cast<std::uint8_t>(p); }
json toJson(FocusState s) { return rawValue(s); }
json toJson(MasterState s) { return rawValue(s); }
json toJson(ClientState s) { return rawValue(s); }

namespace {
[[noreturn]] void corrupt(const char* what) {
  throw DecodingError(DecodingError::dataCorrupted, std::string("Cannot initialize ") + what + " from invalid raw value.");
}

Edge edgeField(const json& o, const char* key) {
  auto e = edgeFromRaw(Json::field<std::uint8_t>(o, key));
  if (!e) corrupt("Edge");
  return *e;
}

template <typename T>
T enumFromString(const json& v, std::optional<T> (*parse)(std::string_view), const char* what) {
  if (!v.is_string())
    throw DecodingError(DecodingError::typeMismatch, std::string("Expected to decode a string for ") + what + ".");
  auto e = parse(v.get_ref<const std::string&>());
  if (!e) corrupt(what);
  return *e;
}
}  // namespace

template <>
DenyReason fromJson<DenyReason>(const json& v) {
  auto r = denyReasonFromRaw(Json::as<std::uint8_t>(v, "DenyReason"));
  if (!r) corrupt("DenyReason");
  return *r;
}
template <>
FocusPlacement fromJson<FocusPlacement>(const json& v) {
  auto r = focusPlacementFromRaw(Json::as<std::uint8_t>(v, "FocusPlacement"));
  if (!r) corrupt("FocusPlacement");
  return *r;
}
template <>
FocusState fromJson<FocusState>(const json& v) {
  return enumFromString<FocusState>(v, focusStateFromRaw, "FocusState");
}
template <>
MasterState fromJson<MasterState>(const json& v) {
  return enumFromString<MasterState>(v, masterStateFromRaw, "MasterState");
}
template <>
ClientState fromJson<ClientState>(const json& v) {
  return enumFromString<ClientState>(v, clientStateFromRaw, "ClientState");
}

json toJson(const GrantFocusMessage& m) {
  return {{"targetDeviceId", m.targetDeviceId.text()},
          {"tokenId", m.tokenId.text()},
          {"edge", rawValue(m.edge)},
          {"mouseY", m.mouseY},
          {"placement", toJson(m.placement)},
          {"overshootPx", m.overshootPx},
          {"targetDisplayId", m.targetDisplayId},
          {"timestamp", m.timestamp}};
}
template <>
GrantFocusMessage fromJson<GrantFocusMessage>(const json& o) {
  Json::object(o, "GrantFocusMessage");
  return {Json::field<UUID>(o, "targetDeviceId"),
          Json::field<UUID>(o, "tokenId"),
          edgeField(o, "edge"),
          Json::field<float>(o, "mouseY"),
          fromJson<FocusPlacement>(Json::member(o, "placement")),
          Json::field<float>(o, "overshootPx"),
          Json::field<std::uint32_t>(o, "targetDisplayId"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const FocusAcquiredMessage& m) {
  return {{"deviceId", m.deviceId.text()}, {"tokenId", m.tokenId.text()}, {"timestamp", m.timestamp}};
}
template <>
FocusAcquiredMessage fromJson<FocusAcquiredMessage>(const json& o) {
  Json::object(o, "FocusAcquiredMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<UUID>(o, "tokenId"), Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const ReleaseFocusMessage& m) {
  return {{"deviceId", m.deviceId.text()}, {"tokenId", m.tokenId.text()},       {"edge", rawValue(m.edge)},
          {"mouseY", m.mouseY},           {"placement", toJson(m.placement)}, {"overshootPx", m.overshootPx},
          {"timestamp", m.timestamp}};
}
template <>
ReleaseFocusMessage fromJson<ReleaseFocusMessage>(const json& o) {
  Json::object(o, "ReleaseFocusMessage");
  return {Json::field<UUID>(o, "deviceId"),
          Json::field<UUID>(o, "tokenId"),
          edgeField(o, "edge"),
          Json::field<float>(o, "mouseY"),
          fromJson<FocusPlacement>(Json::member(o, "placement")),
          Json::field<float>(o, "overshootPx"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const ReleaseAckMessage& m) {
  json j{{"deviceId", m.deviceId.text()}, {"tokenId", m.tokenId.text()}, {"timestamp", m.timestamp}};
  if (m.transferredTo) j["transferredTo"] = m.transferredTo->text();
  return j;
}
template <>
ReleaseAckMessage fromJson<ReleaseAckMessage>(const json& o) {
  Json::object(o, "ReleaseAckMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<UUID>(o, "tokenId"),
          Json::optionalField<UUID>(o, "transferredTo"), Json::field<std::uint64_t>(o, "timestamp")};
}

namespace {
template <typename M>
json denyJson(const M& m) {
  return {{"deviceId", m.deviceId.text()},
          {"tokenId", m.tokenId.text()},
          {"reason", toJson(m.reason)},
          {"timestamp", m.timestamp}};
}
template <typename M>
M denyFromJson(const json& o) {
  Json::object(o, "deny message");
  return {Json::field<UUID>(o, "deviceId"), Json::field<UUID>(o, "tokenId"),
          fromJson<DenyReason>(Json::member(o, "reason")), Json::field<std::uint64_t>(o, "timestamp")};
}
}  // namespace

json toJson(const DenyReleaseMessage& m) { return denyJson(m); }
json toJson(const DenyFocusMessage& m) { return denyJson(m); }
template <>
DenyReleaseMessage fromJson<DenyReleaseMessage>(const json& o) { return denyFromJson<DenyReleaseMessage>(o); }
template <>
DenyFocusMessage fromJson<DenyFocusMessage>(const json& o) { return denyFromJson<DenyFocusMessage>(o); }

json toJson(const HeartbeatMessage& m) {
  json j{{"deviceId", m.deviceId.text()}, {"hasFocus", m.hasFocus}, {"timestamp", m.timestamp}};
  if (m.tokenId) j["tokenId"] = m.tokenId->text();
  Json::putOptional(j, "intervalMs", m.intervalMs);
  return j;
}
template <>
HeartbeatMessage fromJson<HeartbeatMessage>(const json& o) {
  Json::object(o, "HeartbeatMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<bool>(o, "hasFocus"), Json::optionalField<UUID>(o, "tokenId"),
          Json::field<std::uint64_t>(o, "timestamp"), Json::optionalField<std::uint16_t>(o, "intervalMs")};
}

json toJson(const HeartbeatAckMessage& m) {
  return {{"deviceId", m.deviceId.text()}, {"ackFor", m.ackFor.text()}, {"timestamp", m.timestamp}};
}
template <>
HeartbeatAckMessage fromJson<HeartbeatAckMessage>(const json& o) {
  Json::object(o, "HeartbeatAckMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<UUID>(o, "ackFor"), Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const FocusRevokedMessage& m) {
  return {{"deviceId", m.deviceId.text()}, {"tokenId", m.tokenId.text()}, {"reason", m.reason}, {"timestamp", m.timestamp}};
}
template <>
FocusRevokedMessage fromJson<FocusRevokedMessage>(const json& o) {
  Json::object(o, "FocusRevokedMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<UUID>(o, "tokenId"), Json::field<std::string>(o, "reason"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const ScreenInfoMessage& m) {
  return {{"deviceId", m.deviceId.text()},
          {"screenWidth", m.screenWidth},
          {"screenHeight", m.screenHeight},
          {"timestamp", m.timestamp}};
}
template <>
ScreenInfoMessage fromJson<ScreenInfoMessage>(const json& o) {
  Json::object(o, "ScreenInfoMessage");
  return {Json::field<UUID>(o, "deviceId"), Json::field<float>(o, "screenWidth"), Json::field<float>(o, "screenHeight"),
          Json::field<std::uint64_t>(o, "timestamp")};
}

}  // namespace Trelvani
