/*
 * Finds the public key element of an X.509 certificate by position, hashes it into a pin and
 * compares pins. spkiDER enters the two outer sequences, steps over the fields ahead of the key
 * and copies the key element; spkiSHA256 digests that copy.
 */
#include "Trelvani/Security/SPKIPinning.h"

#include "Trelvani/Security/DERReader.h"

namespace Trelvani::SPKIPinning {
namespace {

// One element at `at` of a fresh reader over the whole certificate; nested
// elements are bounded only by the input's end.
std::optional<DERReader::TLV> elementAt(Crypto::ByteView certificate, std::ptrdiff_t at, std::ptrdiff_t* next) {
  // The reader covers the whole certificate, so its ranges are offsets from the certificate's
  // start and can be used on it directly.
  DERReader reader(certificate, at);
  auto tlv = reader.readTLV();
  if (tlv && next) *next = reader.pos;
  return tlv;
}

}  // namespace

std::optional<Crypto::Bytes> spkiDER(Crypto::ByteView certificate) {
  const auto outer = elementAt(certificate, 0, nullptr);
  if (!outer || outer->tag != 0x30) return std::nullopt;
  const auto tbs = elementAt(certificate, outer->valueRange.lower, nullptr);
  if (!tbs || tbs->tag != 0x30) return std::nullopt;
  std::ptrdiff_t at = tbs->valueRange.lower;
  const auto first = elementAt(certificate, at, &at);
  if (!first) return std::nullopt;
  // The version field, tagged 0xA0, is optional. When it is present the serial number still has to
  // be skipped; when it is absent, the element just read was the serial number.
  if (first->tag == 0xA0 && !elementAt(certificate, at, &at)) return std::nullopt;  // serial number
  for (int i = 0; i < 4; ++i) {  // signature algorithm, issuer, validity, subject
    if (!elementAt(certificate, at, &at)) return std::nullopt;
  }
  const auto spki = elementAt(certificate, at, &at);
  if (!spki || spki->tag != 0x30) return std::nullopt;
  // The full range takes in tag and length, so the pin covers the complete element.
  return Crypto::Bytes(certificate.begin() + spki->fullRange.lower, certificate.begin() + spki->fullRange.upper);
}

std::optional<Crypto::Bytes> spkiSHA256(Crypto::ByteView certificateDER) {
  const auto spki = spkiDER(certificateDER);
  if (!spki) return std::nullopt;
  const auto digest = Crypto::sha256(*spki);
  return Crypto::Bytes(digest.begin(), digest.end());
}

bool equal(Crypto::ByteView a, Crypto::ByteView b) {
  if (a.size() != b.size()) return false;
  // Differences pile up over the full length, and volatile keeps the compiler from ending the loop
  // at the first mismatch.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace Trelvani::SPKIPinning
