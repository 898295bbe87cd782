/*
 * Sorts an offer into one verdict, of which accepts passes two. judge first requires origin and
 * signature to be both present or both absent, and only then looks up the key and verifies the
 * signature over signedRegion, which must come from the same offer.
 */
#include "Trelvani/Host/Transfer/BulkOfferSignatureRule.h"

#include <algorithm>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani::BulkOfferSignatureRule {

Verdict judge(const BulkOffer& offer, std::span<const std::uint8_t> signedRegion, const OriginKeyLookup& originKey) {
  // An empty originSpki counts as no origin, just like 32 zero bytes.
  const bool namesOrigin =
      std::any_of(offer.originSpki.begin(), offer.originSpki.end(), [](std::uint8_t b) { return b != 0; });
  if (!namesOrigin) return offer.originSignature.empty() ? Verdict::unsignedOffer : Verdict::signatureWithoutOrigin;
  if (offer.originSignature.empty()) return Verdict::missingSignature;
  // An unset lookup function acts like one that knows no key, so a signed offer ends as
  // unknownOrigin.
  const auto key = originKey ? originKey(offer.originSpki) : std::nullopt;
  if (!key) return Verdict::unknownOrigin;
  return Crypto::EcdsaP256::verify(*key, signedRegion, offer.originSignature) ? Verdict::verified
                                                                               : Verdict::badSignature;
}

bool accepts(Verdict verdict) { return verdict == Verdict::unsignedOffer || verdict == Verdict::verified; }

std::string_view reason(Verdict verdict) {
  switch (verdict) {
    case Verdict::unsignedOffer: return "unsigned";
    case Verdict::verified: return "verified";
    case Verdict::missingSignature: return "no-signature";
    case Verdict::unknownOrigin: return "unknown-origin";
    case Verdict::badSignature: return "bad-signature";
    case Verdict::signatureWithoutOrigin: return "signature-without-origin";
  }
  return "bad-signature";
}

}  // namespace Trelvani::BulkOfferSignatureRule
