#pragma once
// What binds a hello to its TLS session and to both ends' pins: the
// transcript, the HMAC key and tag over it, and the six-digit pairing code.
#include <cstdint>
#include <string>

#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

namespace HelloTranscript {
// Stands for the responder's nonce while it is not yet known.
inline const HelloBytes& unknownNonce() {
  static const HelloBytes zeros(32, 0);
  return zeros;
}
// Label ‖ channel role ‖ capabilities ‖ nonceInitiator ‖ nonceResponder ‖
// spkiInitiator ‖ spkiResponder ‖ exporter.
HelloBytes data(HelloBodyV2::ChannelRole channelRole, HelloBodyV2::CapabilityFlags capabilities,
                HelloByteView nonceInitiator, HelloByteView nonceResponder, HelloByteView spkiInitiator,
                HelloByteView spkiResponder, HelloByteView tlsExporter);
}  // namespace HelloTranscript

namespace HelloAuth {
// HKDF-SHA256 without salt over exporter ‖ spkiInitiator ‖ spkiResponder.
Crypto::SecretBytes key(HelloByteView tlsExporter, HelloByteView spkiInitiator, HelloByteView spkiResponder);
Crypto::Digest tag(HelloByteView transcript, HelloByteView key);
// Constant-time; a tag of the wrong length is invalid.
bool isValid(HelloByteView tag, HelloByteView transcript, HelloByteView key);
}  // namespace HelloAuth

namespace ShortAuthenticationString {
inline constexpr int digitCount = 6;
std::string digits(HelloByteView tlsExporter, HelloByteView spkiInitiator, HelloByteView spkiResponder);
// Six decimal digits with leading zeros of (value mod 1,000,000).
std::string format(std::uint64_t value);
}  // namespace ShortAuthenticationString

}  // namespace Trelvani
