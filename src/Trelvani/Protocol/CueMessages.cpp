/*
 * Converts the cue and keyboard records to and from packets. The switch cue travels as a
 * length-prefixed name, while the other two go through JSON. For each record one field list drives
 * both Json::write and Json::read, so writer and reader share the same keys and order. The packet
 * functions at the end wrap these JSON forms with a type code and a timestamp.
 */
#include "Trelvani/Protocol/CueMessages.h"

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

using nlohmann::json;

// The payload is a little-endian 16-bit byte count and then the name: "Mac" becomes 03 00 4D 61
// 63. A name that is not valid UTF-8 goes out as an empty one with count 0, so the cue is still
// sent.
EventPacket toEventPacket(const SwitchCueMessage& m) {
  const std::string_view name =
      Text::isValidUtf8(m.activeName) ? Text::prefixAtBoundary(m.activeName, 255) : std::string_view();
  Wire::Bytes p;
  p.reserve(2 + name.size());
  Wire::putU16LE(p, static_cast<std::uint16_t>(name.size()));
  Wire::putText(p, name);
  return EventPacket{TypeCode::switchCue, m.timestamp, std::move(p)};
}

SwitchCueMessage toSwitchCueMessage(const EventPacket& p) {
  if (p.eventType != TypeCode::switchCue) throw PacketError(PacketError::unknownEventType);
  if (p.payload.size() < 2) throw PacketError(PacketError::invalidPayload);
  // The count is in bytes, not characters. It is checked against the real payload size before the
  // name is copied, so a count of 10 with 5 bytes present throws. Bytes after the name are
  // ignored.
  const std::size_t n = Wire::u16LE(p.payload, 0);
  if (p.payload.size() < 2 + n) throw PacketError(PacketError::invalidPayload);
  std::string name(reinterpret_cast<const char*>(p.payload.data()) + 2, n);
  // Bad text does not refuse the cue; the placeholder takes the name's place and the header
  // timestamp is kept.
  if (!Text::isValidUtf8(name)) name = SwitchCueMessage::unreadableName;
  return SwitchCueMessage{std::move(name), p.timestamp};
}

// The fields of SwitchCueMessage, in reading order.
constexpr auto switchCueFields = [](auto& f, auto& m) {
  f.required("activeName", m.activeName);
  f.required("timestamp", m.timestamp);
};

json toJson(const SwitchCueMessage& m) { return Json::write(m, switchCueFields); }

template <>
SwitchCueMessage fromJson<SwitchCueMessage>(const json& o) {
  return Json::read<SwitchCueMessage>(o, "SwitchCueMessage", switchCueFields);
}

// The fields of CueSettingsMessage, in reading order.
constexpr auto cueSettingsFields = [](auto& f, auto& m) {
  // The keys are the wire names, so renaming one changes what peers must send and understand. The
  // fields registered as optional are std::optional members, which lets a record tell an absent
  // setting from one that is false or zero.
  f.required("cursorArrivalStyle", m.cursorArrivalStyle);
  f.required("dimMode", m.dimMode);
  f.required("dimStrength", m.dimStrength);
  f.required("cueDurationSeconds", m.cueDurationSeconds);
  f.required("timestamp", m.timestamp);
  f.optional("doubleClickIntervalSeconds", m.doubleClickIntervalSeconds);
  f.optional("carryOvershoot", m.carryOvershoot);
  f.optional("useClientKeyboardLayout", m.useClientKeyboardLayout);
  f.optional("keyboardSwitchEnabled", m.keyboardSwitchEnabled);
  f.optional("clipboardEnabled", m.clipboardEnabled);
  f.optional("cueColorMode", m.cueColorMode);
  f.optional("cueColorHex", m.cueColorHex);
  f.optional("arrivalDimEnabled", m.arrivalDimEnabled);
  f.optional("pickerWallpapersEnabled", m.pickerWallpapersEnabled);
  f.optional("pickerDimEnabled", m.pickerDimEnabled);
  f.optional("pickerDimStrength", m.pickerDimStrength);
};

json toJson(const CueSettingsMessage& m) { return Json::write(m, cueSettingsFields); }

template <>
CueSettingsMessage fromJson<CueSettingsMessage>(const json& o) {
  return Json::read<CueSettingsMessage>(o, "CueSettingsMessage", cueSettingsFields);
}

// The fields of KeyboardInfoMessage, in reading order.
constexpr auto keyboardInfoFields = [](auto& f, auto& m) {
  f.required("deviceId", m.deviceId);
  f.required("layoutSourceID", m.layoutSourceID);
  f.required("layoutName", m.layoutName);
  f.required("supportsCharacterKeys", m.supportsCharacterKeys);
  f.required("timestamp", m.timestamp);
  f.optional("deviceName", m.deviceName);
  // These optional capability flags have three states: true, false and not stated.
  f.optional("layoutFingerprint", m.layoutFingerprint);
  f.optional("supportsSystemKeys", m.supportsSystemKeys);
  f.optional("supportsZoomGesture", m.supportsZoomGesture);
  f.optional("platform", m.platform);
  f.optional("supportsClipboard", m.supportsClipboard);
  f.optional("supportsWallpapers", m.supportsWallpapers);
  f.optional("supportsComposedCharacters", m.supportsComposedCharacters);
};

json toJson(const KeyboardInfoMessage& m) { return Json::write(m, keyboardInfoFields); }

template <>
KeyboardInfoMessage fromJson<KeyboardInfoMessage>(const json& o) {
  return Json::read<KeyboardInfoMessage>(o, "KeyboardInfoMessage", keyboardInfoFields);
}

PacketResult<EventPacket> toEventPacket(const CueSettingsMessage& m) {
  // The timestamp is handed over for the packet as well as being a field of the JSON.
  return JsonPayload::packet(TypeCode::cueSettings, m.timestamp, toJson(m));
}

PacketResult<EventPacket> toEventPacket(const KeyboardInfoMessage& m) {
  return JsonPayload::packet(TypeCode::keyboardInfo, m.timestamp, toJson(m));
}

CueSettingsMessage toCueSettingsMessage(const EventPacket& p) {
  // The expected type code is passed along with the matching fromJson specialization; the two must
  // name the same record.
  return JsonPayload::read(p, TypeCode::cueSettings, fromJson<CueSettingsMessage>);
}

KeyboardInfoMessage toKeyboardInfoMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::keyboardInfo, fromJson<KeyboardInfoMessage>);
}

}  // namespace Trelvani
