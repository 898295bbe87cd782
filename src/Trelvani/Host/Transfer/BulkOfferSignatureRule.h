#pragma once
// Whether a received offer may be taken: an offer that names its origin
// (a non-zero SPKI hash) must carry an ECDSA P-256 signature over its signed
// region that verifies against that origin's offer-signing key; an offer
// that names no origin must carry no signature. No I/O.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Trelvani/Host/Transfer/BulkTransfer.h"

namespace Trelvani::BulkOfferSignatureRule {

enum class Verdict { unsignedOffer, verified, missingSignature, unknownOrigin, badSignature, signatureWithoutOrigin };

// The offer-signing key (65-byte public point) of the machine with the given
// SPKI hash, or nothing when this side knows none.
using OriginKeyLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t> spki)>;

Verdict judge(const BulkOffer& offer, std::span<const std::uint8_t> signedRegion, const OriginKeyLookup& originKey);
bool accepts(Verdict verdict);
// A short lower-case code for the log.
std::string_view reason(Verdict verdict);

}  // namespace Trelvani::BulkOfferSignatureRule
