/*
 * Derives both direction keys and the epoch from one exporter value, so that two peers holding the
 * same value reach the same material. One extracted secret is expanded with three different
 * labels, and the temporary buffers holding it and the keys are wiped before returning.
 */
#include "Trelvani/Network/UDPAEADKeyMaterial.h"

#include <algorithm>

namespace Trelvani {

UDPAEADKey::UDPAEADKey(Crypto::ByteView bytes) {
  // Shorter input leaves the remaining bytes zero; longer input is cut off.
  std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
}

std::optional<UDPAEADKeyMaterial> UDPAEADKeyMaterial::fromExporter(Crypto::ByteView exporter) {
  if (exporter.size() != UDPAEAD::exporterLength) return std::nullopt;
  const Crypto::ByteView salt = Crypto::bytes(UDPAEAD::hkdfSalt);
  auto prk = Crypto::hkdfExtract(salt, exporter);
  auto c2s = Crypto::hkdfExpand(prk, Crypto::bytes("c2s"), Crypto::ChaChaPoly::kKeySize);
  auto s2c = Crypto::hkdfExpand(prk, Crypto::bytes("s2c"), Crypto::ChaChaPoly::kKeySize);
  auto epoch = Crypto::hkdfExpand(prk, Crypto::bytes("epoch"), 1);
  std::optional<UDPAEADKeyMaterial> material;
  // All three expansions must succeed, so partial material is never returned.
  if (c2s && s2c && epoch) {
    material.emplace();
    material->epoch = (*epoch)[0];
    material->initiatorToResponder = UDPAEADKey(*c2s);
    material->responderToInitiator = UDPAEADKey(*s2c);
  }
  Crypto::cleanse(prk);
  if (c2s) Crypto::cleanse(*c2s);
  if (s2c) Crypto::cleanse(*s2c);
  return material;
}

}  // namespace Trelvani
