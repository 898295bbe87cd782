/*
 * Writes and reads the version 2 hello in two layers: an outer frame with a 6-byte header and a
 * length-prefixed body, and the hello body with its fixed fields, two short texts and a closing
 * tag. A receiver decodes the frame first, then hands its body to HelloBodyV2::decode, and keeps
 * the remainder for what follows. Decoders throw HelloV2Error on bad input, while encoders throw
 * std::invalid_argument when the caller's fields have unusable sizes. The tag is only carried
 * here, not verified, so a decoded body is not yet authenticated.
 */
#include "Trelvani/Protocol/HelloFrameV2.h"

#include <cstdio>
#include <stdexcept>

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

namespace {
std::string hex(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%zx", v);
  return buf;
}
}  // namespace

std::string HelloV2Error::errorDescription() const {
  switch (kind) {
    case unsupportedVersion: return "nicht unterstützte Version: 0x" + hex(value);
    case invalidFrameType: return "unbekannter Frame-Typ: 0x" + hex(value);
    case bodyTooLarge: return "Body " + std::to_string(value) + " > 1024 Byte";
    case bodyLengthMismatch:
      // For this kind value holds the expected size and actual the received one, the order in
      // which the throws below pass them.
      return "Body-Länge widersprüchlich: " + std::to_string(actual) + ", erwartet " + std::to_string(value);
    case invalidConnectionType: return "unbekannter Verbindungstyp: 0x" + hex(value);
    case invalidChannelRole: return "unbekannte Kanalrolle: 0x" + hex(value);
    case incomplete: return "Hello-Frame unvollständig";
    case invalidMagic: return "falsche Magic (erwartet 0x4845)";
    case invalidUTF8: return "ungültiges UTF-8 im Gerätenamen";
  }
  return "";
}

std::string_view description(HelloFrameV2::AuthFailReason reason) {
  using R = HelloFrameV2::AuthFailReason;
  switch (reason) {
    case R::unpaired: return "unpaired";
    case R::badTag: return "badTag";
    case R::version: return "version";
    case R::capability: return "capability";
    case R::rateLimited: return "rateLimited";
    case R::callerUnknown: return "callerUnknown";
  }
  return "";
}

std::optional<HelloFrameV2::AuthFailReason> HelloFrameV2::authFailReason() const {
  // Empty unless this is an authFail frame with exactly one body byte from 0 to 5, so callers must
  // also handle a failure without a known reason.
  if (type != FrameType::authFail || body.size() != 1 || body[0] > 5) return std::nullopt;
  return static_cast<AuthFailReason>(body[0]);
}

HelloBytes HelloFrameV2::encode() const {
  // Refuses instead of truncating, since a shortened body would lose its closing tag. The limit
  // also keeps the size within the 16-bit length field.
  if (body.size() > maxBodyLength) throw std::invalid_argument("hello body over 1024 bytes");
  HelloBytes out;
  out.reserve(headerSize + body.size());
  Wire::putU16BE(out, magic);
  Wire::putU8(out, version);
  Wire::putU8(out, static_cast<std::uint8_t>(type));
  Wire::putU16BE(out, static_cast<std::uint16_t>(body.size()));
  Wire::putBytes(out, body);
  return out;
}

HelloFrameV2::Decoded HelloFrameV2::decode(HelloByteView bytes) {
  // incomplete is used both for a short header and for a body that has not fully arrived, so a
  // stream reader can treat it as a need for more bytes.
  if (bytes.size() < headerSize) throw HelloV2Error(HelloV2Error::incomplete);
  if (Wire::u16BE(bytes, 0) != magic) throw HelloV2Error(HelloV2Error::invalidMagic);
  if (bytes[2] != version) throw HelloV2Error(HelloV2Error::unsupportedVersion, bytes[2]);
  if (bytes[3] >= 5) throw HelloV2Error(HelloV2Error::invalidFrameType, bytes[3]);
  const std::size_t length = Wire::u16BE(bytes, 4);
  // Checked before completeness, so a header announcing 2000 bytes fails at once and nobody waits
  // for them.
  if (length > maxBodyLength) throw HelloV2Error(HelloV2Error::bodyTooLarge, length);
  if (bytes.size() < headerSize + length) throw HelloV2Error(HelloV2Error::incomplete);
  Decoded d;
  d.frame.type = static_cast<FrameType>(bytes[3]);
  d.frame.body.assign(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(headerSize + length));
  // Bytes after the frame are copied out, not rejected; they may be the start of the next message.
  d.remainder.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerSize + length), bytes.end());
  return d;
}

std::optional<HelloBodyV2::ConnectionType> connectionTypeFromRaw(std::uint8_t raw) {
  if (raw >= 1 && raw <= 3) return static_cast<HelloBodyV2::ConnectionType>(raw - 1);
  return std::nullopt;
}

std::string_view displayName(HelloBodyV2::ConnectionType type) {
  switch (type) {
    case HelloBodyV2::ConnectionType::lan: return "LAN";
    case HelloBodyV2::ConnectionType::awdl: return "AWDL";
    case HelloBodyV2::ConnectionType::bluetooth: return "Bluetooth";
  }
  return "LAN";
}

// Cuts at whole characters, so the result can be shorter than maxBytes when the next character
// would not fit.
std::string HelloBodyV2::encodedName(std::string_view text, std::size_t maxBytes) {
  return std::string(Text::characterPrefixWithinBytes(text, maxBytes));
}

HelloBytes HelloBodyV2::encode() const {
  // These four fields have no length on the wire. One of the wrong size would shift everything
  // after it, so encoding stops before writing.
  if (sessionNonce.size() != nonceSize || spkiHash.size() != spkiHashSize ||
      offerSigPubKey.size() != offerSigPubKeySize || authTag.size() != authTagSize)
    throw std::invalid_argument("hello body field of the wrong size");
  // Both texts are shortened before their length bytes are written, so each length describes the
  // bytes that really follow.
  const std::string name = encodedName(deviceName);
  const std::string buildText = encodedName(build, maxBuildBytes);
  HelloBytes out;
  out.reserve(fixedPrefixSize + name.size() + 1 + buildText.size() + authTagSize);
  Wire::putUUID(out, deviceId);
  Wire::putU8(out, static_cast<std::uint8_t>(static_cast<std::uint8_t>(connectionType) + 1));
  Wire::putU8(out, static_cast<std::uint8_t>(channelRole));
  Wire::putU8(out, capabilities.rawValue);
  Wire::putBytes(out, sessionNonce);
  Wire::putBytes(out, spkiHash);
  Wire::putBytes(out, offerSigPubKey);
  Wire::putU8(out, static_cast<std::uint8_t>(name.size()));
  Wire::putText(out, name);
  Wire::putU8(out, static_cast<std::uint8_t>(buildText.size()));
  Wire::putText(out, buildText);
  Wire::putBytes(out, authTag);
  return out;
}

HelloBodyV2 HelloBodyV2::decode(HelloByteView b) {
  const std::size_t n = b.size();
  // The fixed part is 182 bytes with both texts empty. A body of exactly 181 passes here and is
  // reported as a length mismatch below.
  if (n < 181) throw HelloV2Error(HelloV2Error::incomplete);
  if (n > HelloFrameV2::maxBodyLength) throw HelloV2Error(HelloV2Error::bodyTooLarge, n);
  const std::size_t L = b[148];
  // Makes sure the build length at 149 + L can be read before it is used.
  if (n <= L + 181) throw HelloV2Error(HelloV2Error::bodyLengthMismatch, L + 182, n);
  const std::size_t B = b[149 + L];
  // L + 214 is the full size with a 32-byte build text, so the error names the largest size that
  // would be accepted for this name.
  if (B > maxBuildBytes) throw HelloV2Error(HelloV2Error::bodyLengthMismatch, L + 214, n);
  // With L = 10 and B = 5 the body needs 197 bytes: build length at 159, build text from 160, tag
  // from 165 to 196. Extra bytes after the tag are ignored.
  if (n < L + B + 182) throw HelloV2Error(HelloV2Error::bodyLengthMismatch, L + B + 182, n);

  const std::string_view buildBytes(reinterpret_cast<const char*>(b.data()) + 150 + L, B);
  if (!Text::isValidUtf8(buildBytes)) throw HelloV2Error(HelloV2Error::invalidUTF8);

  HelloBodyV2 body;
  // The stored texts are cleaned for display and can differ from the bytes received, so encoding a
  // decoded body need not reproduce the original. Anything that needs the exact bytes must keep
  // the input.
  body.build = HelloDisplayName::sanitize(buildBytes, maxBuildBytes);
  body.deviceId = Wire::uuidAt(b, 0);
  switch (b[16]) {
    case 1: body.connectionType = ConnectionType::lan; break;
    case 2: body.connectionType = ConnectionType::awdl; break;
    default: throw HelloV2Error(HelloV2Error::invalidConnectionType, b[16]);
  }
  if (b[17] > 1) throw HelloV2Error(HelloV2Error::invalidChannelRole, b[17]);
  body.channelRole = static_cast<ChannelRole>(b[17]);
  const std::string_view nameBytes(reinterpret_cast<const char*>(b.data()) + 149, L);
  if (!Text::isValidUtf8(nameBytes)) throw HelloV2Error(HelloV2Error::invalidUTF8);
  body.deviceName = HelloDisplayName::sanitize(nameBytes);
  body.capabilities.rawValue = b[18];
  // Fixed slices of 32, 32 and 65 bytes that end at index 148, where the name length sits. The
  // first size check already covers them.
  body.sessionNonce.assign(b.begin() + 19, b.begin() + 51);
  body.spkiHash.assign(b.begin() + 51, b.begin() + 83);
  body.offerSigPubKey.assign(b.begin() + 83, b.begin() + 148);
  const auto tag = b.begin() + static_cast<std::ptrdiff_t>(150 + L + B);
  body.authTag.assign(tag, tag + authTagSize);
  return body;
}

// Removes control characters and the marks that override or isolate text direction, which could
// make a name display misleadingly, then composes to NFC and limits the length.
std::string HelloDisplayName::sanitize(std::string_view text, std::size_t maxCharacters) {
  // Drop by scalar; the text is valid UTF-8 here (the decoders check first).
  std::string kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    const std::size_t end = std::min(i + len, text.size());
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // The bytes E2 80 AE give 2, then 0x80, then 0x202E, which is dropped.
    char32_t cp = len == 1 ? lead : (lead & (0x7F >> len));
    for (std::size_t k = i + 1; k < end; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    const bool drop = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
    if (!drop) kept.append(text.substr(i, end - i));
    i = end;
  }
  const std::string composed = Text::nfc(kept);
  // The limit counts characters, not bytes, and applies after removal and composition, so dropped
  // scalars do not use up any of it.
  return std::string(Text::characterPrefix(composed, maxCharacters));
}

}  // namespace Trelvani
