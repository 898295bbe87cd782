#include "Trelvani/Protocol/CueMessages.h"

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Protocol/JsonPayload.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

using nlohmann::json;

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
  const std::size_t n = Wire::u16LE(p.payload, 0);
  if (p.payload.size() < 2 + n) throw PacketError(PacketError::invalidPayload);
  std::string name(reinterpret_cast<const char*>(p.payload.data()) + 2, n);
  if (!Text::isValidUtf8(name)) name = SwitchCueMessage::unreadableName;
  return SwitchCueMessage{std::move(name), p.timestamp};
}

json toJson(const SwitchCueMessage& m) { return {{"activeName", m.activeName}, {"timestamp", m.timestamp}}; }

template <>
SwitchCueMessage fromJson<SwitchCueMessage>(const json& o) {
  Json::object(o, "SwitchCueMessage");
  return {Json::field<std::string>(o, "activeName"), Json::field<std::uint64_t>(o, "timestamp")};
}

json toJson(const CueSettingsMessage& m) {
  json j{{"cursorArrivalStyle", m.cursorArrivalStyle},
         {"dimMode", m.dimMode},
         {"dimStrength", m.dimStrength},
         {"cueDurationSeconds", m.cueDurationSeconds},
         {"timestamp", m.timestamp}};
  Json::putOptional(j, "doubleClickIntervalSeconds", m.doubleClickIntervalSeconds);
  Json::putOptional(j, "carryOvershoot", m.carryOvershoot);
  Json::putOptional(j, "useClientKeyboardLayout", m.useClientKeyboardLayout);
  Json::putOptional(j, "keyboardSwitchEnabled", m.keyboardSwitchEnabled);
  Json::putOptional(j, "clipboardEnabled", m.clipboardEnabled);
  Json::putOptional(j, "cueColorMode", m.cueColorMode);
  Json::putOptional(j, "cueColorHex", m.cueColorHex);
  Json::putOptional(j, "arrivalDimEnabled", m.arrivalDimEnabled);
  Json::putOptional(j, "pickerWallpapersEnabled", m.pickerWallpapersEnabled);
  Json::putOptional(j, "pickerDimEnabled", m.pickerDimEnabled);
  Json::putOptional(j, "pickerDimStrength", m.pickerDimStrength);
  return j;
}

template <>
CueSettingsMessage fromJson<CueSettingsMessage>(const json& o) {
  Json::object(o, "CueSettingsMessage");
  CueSettingsMessage m;
  m.cursorArrivalStyle = Json::field<std::string>(o, "cursorArrivalStyle");
  m.dimMode = Json::field<std::string>(o, "dimMode");
  m.dimStrength = Json::field<double>(o, "dimStrength");
  m.cueDurationSeconds = Json::field<double>(o, "cueDurationSeconds");
  m.timestamp = Json::field<std::uint64_t>(o, "timestamp");
  m.doubleClickIntervalSeconds = Json::optionalField<double>(o, "doubleClickIntervalSeconds");
  m.carryOvershoot = Json::optionalField<bool>(o, "carryOvershoot");
  m.useClientKeyboardLayout = Json::optionalField<bool>(o, "useClientKeyboardLayout");
  m.keyboardSwitchEnabled = Json::optionalField<bool>(o, "keyboardSwitchEnabled");
  m.clipboardEnabled = Json::optionalField<bool>(o, "clipboardEnabled");
  m.cueColorMode = Json::optionalField<std::string>(o, "cueColorMode");
  m.cueColorHex = Json::optionalField<std::string>(o, "cueColorHex");
  m.arrivalDimEnabled = Json::optionalField<bool>(o, "arrivalDimEnabled");
  m.pickerWallpapersEnabled = Json::optionalField<bool>(o, "pickerWallpapersEnabled");
  m.pickerDimEnabled = Json::optionalField<bool>(o, "pickerDimEnabled");
  m.pickerDimStrength = Json::optionalField<double>(o, "pickerDimStrength");
  return m;
}

json toJson(const KeyboardInfoMessage& m) {
  json j{{"deviceId", m.deviceId.text()},
         {"layoutSourceID", m.layoutSourceID},
         {"layoutName", m.layoutName},
         {"supportsCharacterKeys", m.supportsCharacterKeys},
         {"timestamp", m.timestamp}};
  Json::putOptional(j, "deviceName", m.deviceName);
  Json::putOptional(j, "layoutFingerprint", m.layoutFingerprint);
  Json::putOptional(j, "supportsSystemKeys", m.supportsSystemKeys);
  Json::putOptional(j, "supportsZoomGesture", m.supportsZoomGesture);
  Json::putOptional(j, "platform", m.platform);
  Json::putOptional(j, "supportsClipboard", m.supportsClipboard);
  Json::putOptional(j, "supportsWallpapers", m.supportsWallpapers);
  Json::putOptional(j, "supportsComposedCharacters", m.supportsComposedCharacters);
  return j;
}

template <>
KeyboardInfoMessage fromJson<KeyboardInfoMessage>(const json& o) {
  Json::object(o, "KeyboardInfoMessage");
  KeyboardInfoMessage m;
  m.deviceId = Json::field<UUID>(o, "deviceId");
  m.layoutSourceID = Json::field<std::string>(o, "layoutSourceID");
  m.layoutName = Json::field<std::string>(o, "layoutName");
  m.supportsCharacterKeys = Json::field<bool>(o, "supportsCharacterKeys");
  m.timestamp = Json::field<std::uint64_t>(o, "timestamp");
  m.deviceName = Json::optionalField<std::string>(o, "deviceName");
  m.layoutFingerprint = Json::optionalField<std::string>(o, "layoutFingerprint");
  m.supportsSystemKeys = Json::optionalField<bool>(o, "supportsSystemKeys");
  m.supportsZoomGesture = Json::optionalField<bool>(o, "supportsZoomGesture");
  m.platform = Json::optionalField<std::string>(o, "platform");
  m.supportsClipboard = Json::optionalField<bool>(o, "supportsClipboard");
  m.supportsWallpapers = Json::optionalField<bool>(o, "supportsWallpapers");
  m.supportsComposedCharacters = Json::optionalField<bool>(o, "supportsComposedCharacters");
  return m;
}

PacketResult<EventPacket> toEventPacket(const CueSettingsMessage& m) {
  return JsonPayload::packet(TypeCode::cueSettings, m.timestamp, toJson(m));
}

PacketResult<EventPacket> toEventPacket(const KeyboardInfoMessage& m) {
  return JsonPayload::packet(TypeCode::keyboardInfo, m.timestamp, toJson(m));
}

CueSettingsMessage toCueSettingsMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::cueSettings, fromJson<CueSettingsMessage>);
}

KeyboardInfoMessage toKeyboardInfoMessage(const EventPacket& p) {
  return JsonPayload::read(p, TypeCode::keyboardInfo, fromJson<KeyboardInfoMessage>);
}

}  // namespace Trelvani
