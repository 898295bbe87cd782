#pragma once
// The first, unauthenticated hello (version 1): sender id, name and
// connection type, 22 + name-length bytes without a frame length.
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

struct HelloError : std::exception {
  enum Kind : std::uint8_t {
    unsupportedVersion,     // value: the byte
    invalidFrameType,       // value: the byte
    invalidConnectionType,  // value: the byte
    invalidFrameSize,
    invalidMagic,
    invalidUTF8,
    timeout,
    connectionClosed,
  };
  Kind kind;
  std::uint8_t value = 0;

  HelloError(Kind k, std::uint8_t v = 0) : kind(k), value(v) {}
  std::string errorDescription() const;
  const char* what() const noexcept override { return "hello v1 error"; }
  friend bool operator==(const HelloError& a, const HelloError& b) { return a.kind == b.kind && a.value == b.value; }
};

struct HelloFrame {
  enum class FrameType : std::uint8_t { hello = 0, helloAck = 1 };
  enum class ConnectionType : std::uint8_t { lan = 0, awdl = 1, bluetooth = 2 };

  FrameType type = FrameType::hello;
  UUID deviceId;
  std::string deviceName;
  ConnectionType connectionType = ConnectionType::lan;

  static constexpr std::uint16_t magic = 0x4845;
  static constexpr std::uint8_t version = 1;

  // The name is cut to 255 bytes at a character boundary.
  std::vector<std::uint8_t> encode() const;
  // Throws HelloError. The name comes back as sent; bytes after the frame
  // are not examined.
  static HelloFrame decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const HelloFrame&, const HelloFrame&) = default;
};

std::optional<HelloFrame::FrameType> helloFrameTypeFromRaw(std::uint8_t raw);
std::optional<HelloFrame::ConnectionType> helloConnectionTypeFromRaw(std::uint8_t raw);
std::string_view displayName(HelloFrame::ConnectionType type);

}  // namespace Trelvani
