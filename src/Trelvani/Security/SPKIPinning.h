#pragma once
// A peer's identity is its pin: SHA-256 over the DER SubjectPublicKeyInfo of
// its X.509 certificate. No certificate authority is involved anywhere.
#include <optional>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani::SPKIPinning {

// The whole SubjectPublicKeyInfo element of a DER certificate, or nothing
// for any structural problem. Bytes after the certificate are ignored.
std::optional<Crypto::Bytes> spkiDER(Crypto::ByteView certificate);
// The 32-byte pin; nothing exactly when spkiDER gives nothing.
std::optional<Crypto::Bytes> spkiSHA256(Crypto::ByteView certificateDER);
// Constant time for equal lengths; different lengths are unequal.
bool equal(Crypto::ByteView a, Crypto::ByteView b);

}  // namespace Trelvani::SPKIPinning
