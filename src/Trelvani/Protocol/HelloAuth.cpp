/*
 * Derives two secrets from one TLS session and both ends' key hashes: an HMAC key that
 * authenticates a hello, and a short code for people to compare. Both go through the same HKDF
 * step and differ in label and length. To check a hello, build the transcript, derive the key,
 * then pass both to isValid with the received tag. The two ends agree only if each passes the
 * initiator's hash before the responder's, whichever end it is itself.
 */
#include "Trelvani/Protocol/HelloAuth.h"

#include <cstdio>

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/ProtocolLabels.h"

namespace Trelvani {

namespace {
// Joins the parts with no lengths between them, so order and sizes must match on both ends;
// swapping the two hashes gives a different key.
Crypto::SecretBytes keyMaterial(HelloByteView exporter, HelloByteView spkiInitiator, HelloByteView spkiResponder) {
  Crypto::SecretBytes ikm(exporter.size() + spkiInitiator.size() + spkiResponder.size());
  auto out = ikm.span().begin();
  out = std::copy(exporter.begin(), exporter.end(), out);
  out = std::copy(spkiInitiator.begin(), spkiInitiator.end(), out);
  std::copy(spkiResponder.begin(), spkiResponder.end(), out);
  return ikm;
}

// The info label separates the outputs: the same input under another label yields unrelated bytes,
// so the pairing code does not expose key bytes.
Crypto::SecretBytes derive(HelloByteView exporter, HelloByteView spkiI, HelloByteView spkiR, std::string_view info,
                           std::size_t length) {
  const auto ikm = keyMaterial(exporter, spkiI, spkiR);
  auto out = Crypto::hkdfSha256(ikm.view(), {}, Crypto::bytes(info), length);
  Crypto::SecretBytes result(*out);
  // The HKDF output is an ordinary buffer, so it is wiped once its bytes are in the SecretBytes
  // result.
  Crypto::cleanse(*out);
  return result;
}
}  // namespace

HelloBytes HelloTranscript::data(HelloBodyV2::ChannelRole channelRole, HelloBodyV2::CapabilityFlags capabilities,
                                 HelloByteView nonceInitiator, HelloByteView nonceResponder,
                                 HelloByteView spkiInitiator, HelloByteView spkiResponder, HelloByteView tlsExporter) {
  HelloBytes t;
  // The 2 counts the role and capability bytes. Having them in the transcript means that changing
  // either one changes the tag.
  t.reserve(ProtocolLabels::helloHKDF.size() + 2 + nonceInitiator.size() + nonceResponder.size() +
            spkiInitiator.size() + spkiResponder.size() + tlsExporter.size());
  Wire::putText(t, ProtocolLabels::helloHKDF);
  Wire::putU8(t, static_cast<std::uint8_t>(channelRole));
  Wire::putU8(t, capabilities.rawValue);
  Wire::putBytes(t, nonceInitiator);
  Wire::putBytes(t, nonceResponder);
  Wire::putBytes(t, spkiInitiator);
  Wire::putBytes(t, spkiResponder);
  Wire::putBytes(t, tlsExporter);
  return t;
}

Crypto::SecretBytes HelloAuth::key(HelloByteView tlsExporter, HelloByteView spkiInitiator,
                                   HelloByteView spkiResponder) {
  return derive(tlsExporter, spkiInitiator, spkiResponder, ProtocolLabels::helloHKDF, 32);
}

Crypto::Digest HelloAuth::tag(HelloByteView transcript, HelloByteView key) { return Crypto::hmacSha256(key, transcript); }

bool HelloAuth::isValid(HelloByteView tagBytes, HelloByteView transcript, HelloByteView key) {
  // Compares lengths first, so the constant-time comparison sees equal sizes.
  if (tagBytes.size() != HelloBodyV2::authTagSize) return false;
  const auto expected = tag(transcript, key);
  return Crypto::constantTimeEqual(expected, tagBytes);
}

std::string ShortAuthenticationString::format(std::uint64_t value) {
  char buf[8];
  // 1000042 leaves 42 and prints as "000042". Six digits and the terminator fit in the 8-byte
  // buffer.
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(value % 1000000u));
  return buf;
}

std::string ShortAuthenticationString::digits(HelloByteView tlsExporter, HelloByteView spkiInitiator,
                                              HelloByteView spkiResponder) {
  // Eight derived bytes are read as one big-endian number, so both ends reduce the same value; the
  // range is so far above 1,000,000 that the remainder is practically even.
  const auto okm = derive(tlsExporter, spkiInitiator, spkiResponder, ProtocolLabels::pairingCode, 8);
  return format(Wire::u64BE(okm.view(), 0));
}

}  // namespace Trelvani
