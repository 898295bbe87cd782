/*
 * Writes and reads the version 1 hello as one flat byte run, and turns its raw codes and errors
 * into enumerations and text. Encoding and decoding rely on the same offsets: magic at 0, version
 * at 2, type at 3, id at 4, name length at 20, name from 21, then the connection type. A change to
 * one side must be made on the other. Decoding reports the first problem it meets by throwing
 * HelloError and returns no partial frame.
 */
#include "Trelvani/Protocol/HelloFrame.h"

#include <cstdio>

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

std::string HelloError::errorDescription() const {
  char hex[8];
  // value is one byte, so at most two hex digits are written. Kinds without a byte ignore the
  // text.
  std::snprintf(hex, sizeof hex, "%x", value);
  switch (kind) {
    case unsupportedVersion: return std::string("Unsupported protocol version: 0x") + hex;
    case invalidFrameType: return std::string("Invalid frame type: 0x") + hex;
    case invalidConnectionType: return std::string("Invalid connection type: 0x") + hex;
    case invalidFrameSize: return "Hello frame too small";
    case invalidMagic: return "Invalid magic number (expected 0x4845)";
    case invalidUTF8: return "Invalid UTF-8 in device name";
    case timeout: return "Hello handshake timeout";
    case connectionClosed: return "Connection closed during handshake";
  }
  return "";
}

std::optional<HelloFrame::FrameType> helloFrameTypeFromRaw(std::uint8_t raw) {
  if (raw <= 1) return static_cast<HelloFrame::FrameType>(raw);
  return std::nullopt;
}

std::optional<HelloFrame::ConnectionType> helloConnectionTypeFromRaw(std::uint8_t raw) {
  // Wire codes start at 1 while the enumeration starts at 0, hence the subtraction: 1 gives lan,
  // and 0 gives no value.
  if (raw >= 1 && raw <= 3) return static_cast<HelloFrame::ConnectionType>(raw - 1);
  return std::nullopt;
}

std::string_view displayName(HelloFrame::ConnectionType type) {
  switch (type) {
    case HelloFrame::ConnectionType::lan: return "LAN";
    case HelloFrame::ConnectionType::awdl: return "AWDL";
    case HelloFrame::ConnectionType::bluetooth: return "Bluetooth";
  }
  return "LAN";
}

std::vector<std::uint8_t> HelloFrame::encode() const {
  // A name that is not valid UTF-8 is sent as an empty name instead of failing. The 255-byte limit
  // lets the length fit its single byte.
  const std::string_view name =
      Text::isValidUtf8(deviceName) ? Text::prefixAtBoundary(deviceName, 255) : std::string_view();
  std::vector<std::uint8_t> out;
  out.reserve(22 + name.size());
  Wire::putU16BE(out, magic);
  Wire::putU8(out, version);
  Wire::putU8(out, static_cast<std::uint8_t>(type));
  Wire::putUUID(out, deviceId);
  Wire::putU8(out, static_cast<std::uint8_t>(name.size()));
  Wire::putText(out, name);
  Wire::putU8(out, static_cast<std::uint8_t>(static_cast<std::uint8_t>(connectionType) + 1));
  return out;
}

HelloFrame HelloFrame::decode(std::span<const std::uint8_t> b) {
  // 21 bytes make everything up to the name length at index 20 readable; an empty input also ends
  // here.
  if (b.size() < 21) throw HelloError(HelloError::invalidFrameSize);
  if (Wire::u16BE(b, 0) != magic) throw HelloError(HelloError::invalidMagic);
  if (b[2] != version) throw HelloError(HelloError::unsupportedVersion, b[2]);
  if (b[3] >= 2) throw HelloError(HelloError::invalidFrameType, b[3]);
  HelloFrame f;
  f.type = static_cast<FrameType>(b[3]);
  f.deviceId = Wire::uuidAt(b, 4);
  const std::size_t L = b[20];
  // The second size check covers the name and the byte after it. With L = 5 the frame needs 27
  // bytes and the connection type sits at index 26.
  if (b.size() < L + 22) throw HelloError(HelloError::invalidFrameSize);
  f.deviceName.assign(reinterpret_cast<const char*>(b.data()) + 21, L);
  if (!Text::isValidUtf8(f.deviceName)) throw HelloError(HelloError::invalidUTF8);
  switch (b[21 + L]) {
    case 1: f.connectionType = ConnectionType::lan; break;
    case 2: f.connectionType = ConnectionType::awdl; break;
    default: throw HelloError(HelloError::invalidConnectionType, b[21 + L]);
  }
  return f;
}

}  // namespace Trelvani
