#pragma once
// The switch cue (0xFA, fixed layout), the host's cue settings (0xFB, JSON)
// and the keyboard description (0xFC, JSON).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani {

struct SwitchCueMessage {
  std::string activeName;
  std::uint64_t timestamp = 0;
  // What a name that is not UTF-8 reads as.
  static constexpr std::string_view unreadableName = "dem anderen Computer";
  friend bool operator==(const SwitchCueMessage&, const SwitchCueMessage&) = default;
};

struct CueSettingsMessage {
  std::string cursorArrivalStyle;
  std::string dimMode;
  double dimStrength = 0;
  double cueDurationSeconds = 0;
  std::uint64_t timestamp = 0;
  std::optional<double> doubleClickIntervalSeconds;
  std::optional<bool> carryOvershoot;
  std::optional<bool> useClientKeyboardLayout;
  std::optional<bool> keyboardSwitchEnabled;
  std::optional<bool> clipboardEnabled;
  std::optional<std::string> cueColorMode;
  std::optional<std::string> cueColorHex;
  std::optional<bool> arrivalDimEnabled;
  std::optional<bool> pickerWallpapersEnabled;
  std::optional<bool> pickerDimEnabled;
  std::optional<double> pickerDimStrength;
  friend bool operator==(const CueSettingsMessage&, const CueSettingsMessage&) = default;
};

struct KeyboardInfoMessage {
  UUID deviceId;
  std::string layoutSourceID;
  std::string layoutName;
  bool supportsCharacterKeys = false;
  std::uint64_t timestamp = 0;
  std::optional<std::string> deviceName;
  std::optional<std::string> layoutFingerprint;
  std::optional<bool> supportsSystemKeys;
  std::optional<bool> supportsZoomGesture;
  std::optional<std::string> platform;
  std::optional<bool> supportsClipboard;
  std::optional<bool> supportsWallpapers;
  std::optional<bool> supportsComposedCharacters;

  static constexpr std::string_view platformLinux = "linux";
  static constexpr std::string_view platformWindows = "windows";
  friend bool operator==(const KeyboardInfoMessage&, const KeyboardInfoMessage&) = default;
};

// The name is cut to 255 bytes at a character boundary. Never fails.
EventPacket toEventPacket(const SwitchCueMessage& m);
// JSON writers: see JsonPayload::packet (empty payload for a non-finite
// number; refused when longer than the payload cap).
PacketResult<EventPacket> toEventPacket(const CueSettingsMessage& m);
PacketResult<EventPacket> toEventPacket(const KeyboardInfoMessage& m);

// Readers throw PacketError (unknownEventType, invalidPayload). The JSON
// records take their timestamp from the JSON, not from the header.
SwitchCueMessage toSwitchCueMessage(const EventPacket& p);
CueSettingsMessage toCueSettingsMessage(const EventPacket& p);
KeyboardInfoMessage toKeyboardInfoMessage(const EventPacket& p);

nlohmann::json toJson(const SwitchCueMessage& m);
nlohmann::json toJson(const CueSettingsMessage& m);
nlohmann::json toJson(const KeyboardInfoMessage& m);
template <> SwitchCueMessage fromJson<SwitchCueMessage>(const nlohmann::json&);
template <> CueSettingsMessage fromJson<CueSettingsMessage>(const nlohmann::json&);
template <> KeyboardInfoMessage fromJson<KeyboardInfoMessage>(const nlohmann::json&);

}  // namespace Trelvani
