#pragma once
// Key schedule of the sealed UDP channel: from the TLS connection's 32-byte
// UDP exporter value, HKDF-SHA256 with the channel's salt derives one key per
// direction ("c2s", "s2c") and a one-byte epoch ("epoch").
#include <array>
#include <cstdint>
#include <optional>

#include "Trelvani/Network/UDPAEAD.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

// A 32-byte ChaCha20-Poly1305 key that is wiped when it goes.
class UDPAEADKey {
 public:
  UDPAEADKey() = default;
  explicit UDPAEADKey(Crypto::ByteView bytes);
  UDPAEADKey(const UDPAEADKey&) = default;
  UDPAEADKey& operator=(const UDPAEADKey&) = default;
  ~UDPAEADKey() { Crypto::cleanse(bytes_); }

  Crypto::ByteView view() const { return bytes_; }
  bool operator==(const UDPAEADKey& other) const { return Crypto::constantTimeEqual(view(), other.view()); }

 private:
  std::array<std::uint8_t, Crypto::ChaChaPoly::kKeySize> bytes_{};
};

struct UDPAEADKeyMaterial {
  std::uint8_t epoch = 0;
  UDPAEADKey initiatorToResponder;
  UDPAEADKey responderToInitiator;

  // Nothing unless the exporter value is exactly 32 bytes.
  static std::optional<UDPAEADKeyMaterial> fromExporter(Crypto::ByteView exporter);

  const UDPAEADKey& key(UDPAEAD::Direction direction) const {
    return direction == UDPAEAD::Direction::initiatorToResponder ? initiatorToResponder : responderToInitiator;
  }
};

}  // namespace Trelvani
