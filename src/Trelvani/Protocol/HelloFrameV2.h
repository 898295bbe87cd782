#pragma once
// The authenticated hello: a 6-byte frame header ("HE", version 2, type,
// body length) and the body of a hello or hello answer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

using HelloBytes = std::vector<std::uint8_t>;
using HelloByteView = std::span<const std::uint8_t>;

struct HelloV2Error : std::exception {
  enum Kind : std::uint8_t {
    unsupportedVersion,     // value: the version byte
    invalidFrameType,       // value: the type byte
    bodyTooLarge,           // value: the length
    bodyLengthMismatch,     // value: expected, actual: actual
    invalidConnectionType,  // value: the byte
    invalidChannelRole,     // value: the byte
    incomplete,
    invalidMagic,
    invalidUTF8,
  };
  Kind kind;
  std::size_t value = 0;
  std::size_t actual = 0;

  HelloV2Error(Kind k, std::size_t v = 0, std::size_t a = 0) : kind(k), value(v), actual(a) {}
  std::string errorDescription() const;
  const char* what() const noexcept override { return "hello v2 error"; }
  friend bool operator==(const HelloV2Error& a, const HelloV2Error& b) {
    return a.kind == b.kind && a.value == b.value && a.actual == b.actual;
  }
};

struct HelloFrameV2 {
  enum class FrameType : std::uint8_t { hello = 0, helloAck = 1, pairConfirm = 2, pairOk = 3, authFail = 4 };
  enum class AuthFailReason : std::uint8_t {
    unpaired = 0,
    badTag = 1,
    version = 2,
    capability = 3,
    rateLimited = 4,
    callerUnknown = 5,
  };

  FrameType type = FrameType::hello;
  HelloBytes body;

  static constexpr std::uint16_t magic = 0x4845;  // "HE"
  static constexpr std::uint8_t version = 2;
  static constexpr std::size_t headerSize = 6;
  static constexpr std::size_t maxBodyLength = 1024;

  static HelloFrameV2 authFail(AuthFailReason reason) { return {FrameType::authFail, {static_cast<std::uint8_t>(reason)}}; }
  // The reason of an authFail frame with a one-byte body holding 0-5.
  std::optional<AuthFailReason> authFailReason() const;

  HelloBytes encode() const;

  struct Decoded;
  // Throws HelloV2Error; `incomplete` while more bytes are needed.
  static Decoded decode(HelloByteView bytes);

  friend bool operator==(const HelloFrameV2&, const HelloFrameV2&) = default;
};

struct HelloFrameV2::Decoded {
  HelloFrameV2 frame;
  HelloBytes remainder;
};

std::string_view description(HelloFrameV2::AuthFailReason reason);

struct HelloBodyV2 {
  enum class ConnectionType : std::uint8_t { lan = 0, awdl = 1, bluetooth = 2 };
  enum class ChannelRole : std::uint8_t { control = 0, bulk = 1 };

  struct CapabilityFlags {
    std::uint8_t rawValue = 0;
    static constexpr std::uint8_t bulk = 0x01, images = 0x02, files = 0x04, udpAEAD = 0x08, fileDragBack = 0x10,
                                  fileDrop = 0x20, pairedCall = 0x40, pairingDial = 0x80;
    constexpr bool contains(std::uint8_t bits) const { return (rawValue & bits) == bits; }
    constexpr CapabilityFlags unionWith(CapabilityFlags o) const { return {std::uint8_t(rawValue | o.rawValue)}; }
    constexpr CapabilityFlags intersection(CapabilityFlags o) const { return {std::uint8_t(rawValue & o.rawValue)}; }
    constexpr CapabilityFlags subtracting(CapabilityFlags o) const { return {std::uint8_t(rawValue & ~o.rawValue)}; }
    constexpr bool isSubset(CapabilityFlags o) const { return (rawValue & ~o.rawValue) == 0; }
    friend constexpr bool operator==(CapabilityFlags, CapabilityFlags) = default;
  };

  UUID deviceId;
  ConnectionType connectionType = ConnectionType::lan;
  ChannelRole channelRole = ChannelRole::control;
  CapabilityFlags capabilities;
  HelloBytes sessionNonce;    // 32
  HelloBytes spkiHash;        // 32, the sender's own pin
  HelloBytes offerSigPubKey;  // 65
  std::string deviceName;
  std::string build;
  HelloBytes authTag;  // 32

  static constexpr std::size_t nonceSize = 32, spkiHashSize = 32, offerSigPubKeySize = 65, authTagSize = 32;
  static constexpr std::size_t fixedPrefixSize = 149, maxNameBytes = 255, maxBuildBytes = 32;

  // Name and build are cut to whole characters within 255 and 32 bytes.
  // Throws std::invalid_argument when a fixed-size field has the wrong size.
  HelloBytes encode() const;
  // Throws HelloV2Error. Name and build come back cleaned.
  static HelloBodyV2 decode(HelloByteView bytes);
  // The text's UTF-8 bytes, whole user-perceived characters dropped from the
  // end until they fit `maxBytes`.
  static std::string encodedName(std::string_view text, std::size_t maxBytes = maxNameBytes);

  friend bool operator==(const HelloBodyV2&, const HelloBodyV2&) = default;
};

std::optional<HelloBodyV2::ConnectionType> connectionTypeFromRaw(std::uint8_t raw);  // 1-3
std::string_view displayName(HelloBodyV2::ConnectionType type);

// The capability bits a peer must announce.
struct HelloSecurityRequirements {
  std::uint8_t rawValue = 0;
  static constexpr std::uint8_t udpAEAD = 0x08;
  static constexpr HelloSecurityRequirements current() { return {udpAEAD}; }
  std::optional<HelloFrameV2::AuthFailReason> rejectionReason(HelloBodyV2::CapabilityFlags peer) const {
    if (!peer.contains(rawValue)) return HelloFrameV2::AuthFailReason::capability;
    return std::nullopt;
  }
  friend constexpr bool operator==(HelloSecurityRequirements, HelloSecurityRequirements) = default;
};

// Received names lose control and bidirectional-formatting scalars, are
// composed (NFC) and cut to `maxCharacters` user-perceived characters.
namespace HelloDisplayName {
std::string sanitize(std::string_view text, std::size_t maxCharacters = 64);
}

}  // namespace Trelvani
