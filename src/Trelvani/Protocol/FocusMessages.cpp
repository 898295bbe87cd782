/*
 * Converts the focus, heartbeat and screen messages between structs and two forms: compact binary
 * packets and keyed JSON. Binary writers append fields in a fixed order and the readers fetch them
 * by byte offset, so a layout change has to be made on both sides. The timestamp travels in the
 * packet beside the payload, but is an ordinary key in JSON. Each binary reader first calls
 * expect, which checks type and minimum length before a byte is touched, and reports bad input as
 * PacketError. The JSON side uses one field list per layout for writing and reading, and its enum
 * parsers throw DecodingError.
 */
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
  // The range test has to come before the cast, since a cast alone would accept a byte such as 5.
  // A new reason needs this limit raised as well.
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
  // Reached just for a value outside the named reasons. Without a default case, compilers can warn
  // when a new reason is not handled above.
  return "";
}

std::string_view userMessage(DenyReason r) {
  switch (r) {
    case DenyReason::endOfChain:
    // Both reasons share one text here, while description keeps them apart.
    case DenyReason::noNeighbor: return "No more devices in this direction";
    case DenyReason::invalidToken: return "Focus session expired";
    case DenyReason::timeout: return "Connection timeout";
    case DenyReason::alreadyActive: return "Device already active";
  }
  return "";
}

// Strict: 3 gives nothing. The JSON reader relies on this, whereas readPlacement turns unknown
// bytes into edge.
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
// In these three tables the index is the enum value, used by rawValue one way and by byName the
// other, so the order must follow the enums.
constexpr std::array<std::string_view, 4> kFocusStates = {"inactive", "active", "transferring", "releasing"};
constexpr std::array<std::string_view, 3> kMasterStates = {"masterActive", "masterInactive", "masterTransferring"};
constexpr std::array<std::string_view, 3> kClientStates = {"clientInactive", "clientActive", "clientReleasing"};

// Linear search whose index becomes the enum value: "transferring" is found at 2 in kFocusStates
// and is cast from 2. The match is exact, and an unknown name gives nothing.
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

// Puts the first id at bytes 0 to 15 and the second at 16 to 31. The reserve is the full size the
// caller expects, which spares reallocation as it appends; it does not change the length.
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
  // Invalid text is sent as an empty reason with a count of 0 instead of failing the whole
  // message.
  if (!Text::isValidUtf8(text)) return {};
  // The result is a view into the caller's text, which has to outlive it. With 254 ASCII bytes
  // followed by a two-byte character, the cut falls at 254.
  return Text::prefixAtBoundary(text, 255);
}
}  // namespace

// Layout: ids 0 to 31, edge 32, mouseY 33 to 36, placement 37, overshoot 38 to 41, display id 42
// to 45, together 46 bytes. New fields can go at the end, as the reader tolerates extra bytes.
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

// Same offsets as the grant message up to byte 41, but with no display id, hence 42 bytes.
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
  // The flag tells the reader whether an id follows, so the payload is either 33 or 49 bytes long.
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

// The size varies with the two optionals: 18 bytes with neither, 20 with an interval alone, 34
// with a token alone, 36 with both. Just the token has a flag; the interval is recognised by the
// bytes left over.
EventPacket toEventPacket(const HeartbeatMessage& m) {
  Bytes p;
  p.reserve(36);
  Wire::putUUID(p, m.deviceId);
  Wire::putU8(p, m.hasFocus ? 1 : 0);
  Wire::putU8(p, m.tokenId ? 1 : 0);
  if (m.tokenId) Wire::putUUID(p, *m.tokenId);
  // Big-endian, unlike the other multi-byte numbers written here, and the reader matches that. An
  // interval of 0 would be read back as absent.
  if (m.intervalMs) Wire::putU16BE(p, *m.intervalMs);
  return make(TypeCode::heartbeat, m.timestamp, std::move(p));
}

EventPacket toEventPacket(const HeartbeatAckMessage& m) {
  return make(TypeCode::heartbeatAck, m.timestamp, twoIds(m.deviceId, m.ackFor, 32));
}

EventPacket toEventPacket(const FocusRevokedMessage& m) {
  // Count and bytes both come from this shortened text, so they cannot disagree.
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
  // A payload that ends before the placement byte counts as edge, which lets shorter messages
  // through.
  if (at >= payload.size()) return FocusPlacement::edge;
  switch (payload[at]) {
    case 1: return FocusPlacement::center;
    case 2: return FocusPlacement::wall;
    // Unknown bytes also become edge, so a bad placement does not cost the whole message.
    default: return FocusPlacement::edge;
  }
}

float readOvershootPx(EventPacket::ByteView payload, std::size_t at) {
  // The first test guards the subtraction, which is unsigned: with 37 bytes and offset 38 it would
  // wrap to a huge number and the read would run past the end.
  if (payload.size() < at || payload.size() - at < 4) return 0;
  const float v = Wire::f32LE(payload, at);
  // The finiteness test is needed separately, because a NaN compares false with everything and
  // would slip past both the sign test and the limit below.
  if (!std::isfinite(v) || v < 0) return 0;
  // 12000 becomes 10000, while 250 passes unchanged.
  return v > 10000.0f ? 10000.0f : v;
}

std::uint32_t readTargetDisplayId(EventPacket::ByteView payload, std::size_t at) {
  // A missing id reads as 0, as when a 42-byte payload is read at offset 42. The result does not
  // tell that apart from a sent 0.
  if (payload.size() < at || payload.size() - at < 4) return 0;
  return Wire::u32LE(payload, at);
}

namespace {
// Tests the type first, so a short packet of the wrong type reports unknownEventType. It vouches
// just for the first minimum bytes; a reader going further needs its own length check. The result
// refers into the packet, which must stay alive while it is used.
const Bytes& expect(const EventPacket& p, std::uint8_t type, std::size_t minimum) {
  if (p.eventType != type) throw PacketError(PacketError::unknownEventType);
  if (p.payload.size() < minimum) throw PacketError(PacketError::invalidPayload);
  return p.payload;
}

// The index is unchecked here, so the offset must lie below the minimum given to expect. An
// unknown edge rejects the message, unlike an unknown placement.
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

// As with edgeAt, the caller guarantees the offset, and a byte above 4 rejects the message.
DenyReason reasonAt(const Bytes& b, std::size_t at) {
  const auto r = denyReasonFromRaw(b[at]);
  if (!r) throw PacketError(PacketError::invalidPayload);
  return *r;
}
}  // namespace

GrantFocusMessage toGrantFocusMessage(const EventPacket& p) {
  // 37 bytes cover the ids, edge and mouseY. Placement, overshoot and display id may be missing,
  // and their readers then supply edge, 0 and 0.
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
  // The minimum stops after mouseY here too, so placement and overshoot fall back to edge and 0 in
  // a shorter payload.
  const auto& b = expect(p, TypeCode::releaseFocus, 37);
  return ReleaseFocusMessage{Wire::uuidAt(b, 0),   Wire::uuidAt(b, 16),    edgeAt(b, 32), finiteAt(b, 33),
                             readPlacement(b, 37), readOvershootPx(b, 38), p.timestamp};
}

ReleaseAckMessage toReleaseAckMessage(const EventPacket& p) {
  const auto& b = expect(p, TypeCode::releaseAck, 33);
  ReleaseAckMessage m{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), std::nullopt, p.timestamp};
  // Only a flag of exactly 1 announces an id; other values read as no transfer, and bytes after
  // them are ignored.
  if (b[32] == 1) {
    // The minimum of 33 ends at the flag, so the 16 bytes of the id, 33 to 48, need this second
    // check.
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
  // The interval has no fixed place: it starts at 18 without a token and at 34 after one.
  std::size_t interval = 18;
  if (b[17] == 1) {
    // A flag promising a token that is not there rejects the packet, whereas a missing interval is
    // accepted below.
    if (b.size() < 34) throw PacketError(PacketError::invalidPayload);
    m.tokenId = Wire::uuidAt(b, 18);
    interval = 34;
  }
  // A single leftover byte is too short for the interval and is ignored.
  if (b.size() >= interval + 2) {
    const auto v = Wire::u16BE(b, interval);
    // 0 means no interval was given, so users of intervalMs never get a 0 from this reader.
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
  // Up to 65535 is accepted here, although the writer stops at 255. Adding 34 cannot overflow, so
  // the length test below holds for each count.
  const std::size_t n = Wire::u16LE(b, 32);
  if (b.size() < 34 + n) throw PacketError(PacketError::invalidPayload);
  // Built from pointer and length, so a zero byte within the text does not end it early.
  std::string reason(reinterpret_cast<const char*>(b.data()) + 34, n);
  // Bad text is replaced instead of refused, so the revocation with its two ids still arrives.
  if (!Text::isValidUtf8(reason)) reason = "Unknown reason";
  return FocusRevokedMessage{Wire::uuidAt(b, 0), Wire::uuidAt(b, 16), std::move(reason), p.timestamp};
}

ScreenInfoMessage toScreenInfoMessage(const EventPacket& p) {
  // 24 bytes is the full message, so both sizes are mandatory, and a NaN or infinity in either one
  // rejects it.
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
// Being noreturn, it lets callers dereference their optional straight after the failed test.
[[noreturn]] void corrupt(const char* what) {
  throw DecodingError(DecodingError::dataCorrupted, std::string("Cannot initialize ") + what + " from invalid raw value.");
}

// Separates two failures: a value that is not a string is a typeMismatch, a string that names no
// state is dataCorrupted. The text is borrowed from the JSON value for the parse, not copied.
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
  // Two stages: the value is first read as a byte, then limited to the known reasons, so 7 gets
  // past the first and fails the second.
  auto r = denyReasonFromRaw(Json::as<std::uint8_t>(v, "DenyReason"));
  if (!r) corrupt("DenyReason");
  return *r;
}
template <>
FocusPlacement fromJson<FocusPlacement>(const json& v) {
  // Stricter than the binary reader: a placement of 3 throws here but becomes edge in a packet.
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

// The field lists of the messages, in reading order. Reasons and placements
// go through their own JSON forms above.
namespace {
// Stores an edge as its raw number and checks it with edgeFromRaw on reading, the same check the
// binary reader uses.
constexpr auto edgeCodec = Json::codec<std::uint8_t>([](Edge e) { return rawValue(e); }, edgeFromRaw,
                                                     "Cannot initialize Edge from invalid raw value.");

// Both parameters are generic so that one list serves Json::write with a const message and
// Json::read with one being filled; a key cannot then differ between the two. Placement, overshoot
// and display id are required here, though a binary payload may omit them.
constexpr auto grantFields = [](auto& f, auto& m) {
  f.required("targetDeviceId", m.targetDeviceId);
  f.required("tokenId", m.tokenId);
  f.required("edge", m.edge, edgeCodec);
  f.required("mouseY", m.mouseY);
  f.required("placement", m.placement);
  f.required("overshootPx", m.overshootPx);
  f.required("targetDisplayId", m.targetDisplayId);
  f.required("timestamp", m.timestamp);
};

constexpr auto idsFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("tokenId", m.tokenId);
  f.required("timestamp", m.timestamp);
};

// The grant list without targetDisplayId, and with deviceId as the key of the first id.
constexpr auto releaseFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("tokenId", m.tokenId);
  f.required("edge", m.edge, edgeCodec);
  f.required("mouseY", m.mouseY);
  f.required("placement", m.placement);
  f.required("overshootPx", m.overshootPx);
  f.required("timestamp", m.timestamp);
};

constexpr auto releaseAckFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("tokenId", m.tokenId);
  // The optional key takes the place of the flag byte used in the binary form.
  f.optional("transferredTo", m.transferredTo);
  f.required("timestamp", m.timestamp);
};

// DenyReleaseMessage, DenyFocusMessage (a DenyReason) and FocusRevokedMessage
// (a text).
constexpr auto reasonFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("tokenId", m.tokenId);
  f.required("reason", m.reason);
  f.required("timestamp", m.timestamp);
};

constexpr auto heartbeatFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("hasFocus", m.hasFocus);
  f.optional("tokenId", m.tokenId);
  f.required("timestamp", m.timestamp);
  // Listed as optional in its own right, so it needs none of the leftover-length reasoning of the
  // binary reader.
  f.optional("intervalMs", m.intervalMs);
};

// Has the shape of idsFields, but its second id is the member and key ackFor, so that list cannot
// be reused.
constexpr auto heartbeatAckFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("ackFor", m.ackFor);
  f.required("timestamp", m.timestamp);
};

constexpr auto screenInfoFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("screenWidth", m.screenWidth);
  f.required("screenHeight", m.screenHeight);
  f.required("timestamp", m.timestamp);
};
}  // namespace

json toJson(const GrantFocusMessage& m) { return Json::write(m, grantFields); }
json toJson(const FocusAcquiredMessage& m) { return Json::write(m, idsFields); }
json toJson(const ReleaseFocusMessage& m) { return Json::write(m, releaseFields); }
json toJson(const ReleaseAckMessage& m) { return Json::write(m, releaseAckFields); }
// One list fits three messages because the type of m.reason selects the conversion: a number for
// the two deny messages, a text for the revocation.
json toJson(const DenyReleaseMessage& m) { return Json::write(m, reasonFields); }
json toJson(const DenyFocusMessage& m) { return Json::write(m, reasonFields); }
json toJson(const HeartbeatMessage& m) { return Json::write(m, heartbeatFields); }
json toJson(const HeartbeatAckMessage& m) { return Json::write(m, heartbeatAckFields); }
json toJson(const FocusRevokedMessage& m) { return Json::write(m, reasonFields); }
json toJson(const ScreenInfoMessage& m) { return Json::write(m, screenInfoFields); }

template <>
GrantFocusMessage fromJson<GrantFocusMessage>(const json& o) {
  return Json::read<GrantFocusMessage>(o, "GrantFocusMessage", grantFields);
}
template <>
FocusAcquiredMessage fromJson<FocusAcquiredMessage>(const json& o) {
  return Json::read<FocusAcquiredMessage>(o, "FocusAcquiredMessage", idsFields);
}
template <>
ReleaseFocusMessage fromJson<ReleaseFocusMessage>(const json& o) {
  return Json::read<ReleaseFocusMessage>(o, "ReleaseFocusMessage", releaseFields);
}
template <>
ReleaseAckMessage fromJson<ReleaseAckMessage>(const json& o) {
  return Json::read<ReleaseAckMessage>(o, "ReleaseAckMessage", releaseAckFields);
}
template <>
DenyReleaseMessage fromJson<DenyReleaseMessage>(const json& o) {
  // Both deny messages pass this same label to Json::read, so it does not tell which of the two
  // was being read.
  return Json::read<DenyReleaseMessage>(o, "deny message", reasonFields);
}
template <>
DenyFocusMessage fromJson<DenyFocusMessage>(const json& o) {
  return Json::read<DenyFocusMessage>(o, "deny message", reasonFields);
}
template <>
HeartbeatMessage fromJson<HeartbeatMessage>(const json& o) {
  return Json::read<HeartbeatMessage>(o, "HeartbeatMessage", heartbeatFields);
}
template <>
HeartbeatAckMessage fromJson<HeartbeatAckMessage>(const json& o) {
  return Json::read<HeartbeatAckMessage>(o, "HeartbeatAckMessage", heartbeatAckFields);
}
template <>
FocusRevokedMessage fromJson<FocusRevokedMessage>(const json& o) {
  return Json::read<FocusRevokedMessage>(o, "FocusRevokedMessage", reasonFields);
}
template <>
ScreenInfoMessage fromJson<ScreenInfoMessage>(const json& o) {
  return Json::read<ScreenInfoMessage>(o, "ScreenInfoMessage", screenInfoFields);
}

}  // namespace Trelvani
