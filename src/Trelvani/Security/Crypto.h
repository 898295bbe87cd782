#pragma once
// The symmetric primitives of the protocol over OpenSSL's libcrypto:
// SHA-256, HMAC-SHA256, HKDF-SHA256, ChaCha20-Poly1305, ECDSA over P-256 and
// secure random bytes.
// Every function may be called from any thread; no cipher context is shared
// between threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Trelvani::Crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

inline ByteView bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Digest sha256(ByteView data);
Digest hmacSha256(ByteView key, ByteView data);
// Compares in time that depends only on the lengths.
bool constantTimeEqual(ByteView a, ByteView b);

// RFC 5869. An empty salt means a salt of 32 zero bytes. `length` at most
// 255 * 32; longer requests give nothing.
Digest hkdfExtract(ByteView salt, ByteView inputKeyMaterial);
std::optional<Bytes> hkdfExpand(ByteView pseudoRandomKey, ByteView info, std::size_t length);
std::optional<Bytes> hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);

// RFC 8439 AEAD.
namespace ChaChaPoly {
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// Writes ciphertext followed by the tag into `out`, which must hold
// plaintext.size() + kTagSize bytes. False on a size mismatch or an OpenSSL
// failure (then `out` holds nothing useful).
bool seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out);
Bytes seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);

// Opens ciphertext-with-tag into `out` (sealed.size() - kTagSize bytes).
// Decrypts into scratch first: `out` is written only once the tag has
// verified, and is left untouched otherwise.
bool open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out);
std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed);
}  // namespace ChaChaPoly

// ECDSA over NIST P-256 with SHA-256: DER signatures, public keys as the
// 65-byte uncompressed point (0x04, x, y).
namespace EcdsaP256 {
inline constexpr std::size_t kPublicKeySize = 65;
inline constexpr std::size_t kMaxSignatureSize = 72;

// False for a malformed key or signature as well as for a wrong one.
bool verify(ByteView publicKey, ByteView message, ByteView derSignature);

// A private key held by OpenSSL; it never leaves the object.
class SigningKey {
 public:
  static SigningKey generate();
  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&& other) noexcept;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey();

  Bytes publicKey() const;
  // Nothing when OpenSSL fails.
  std::optional<Bytes> sign(ByteView message) const;

 private:
  explicit SigningKey(void* key) : key_(key) {}
  void* key_ = nullptr;  // EVP_PKEY
};
}  // namespace EcdsaP256

// Frees the calling thread's cipher contexts (each thread keeps one per
// direction, keyed with the last key it used) and OpenSSL's own state for the
// thread. A thread that used the crypto functions and ends while the process
// goes on calls it last (a statically linked OpenSSL on Windows does not free
// its part by itself). Later use on the same thread is still fine.
void releaseThreadState();

// Cryptographically secure random bytes. A failing generator ends the process:
// there is no weaker fallback.
void randomBytes(std::span<std::uint8_t> out);
template <std::size_t N>
std::array<std::uint8_t, N> randomArray() {
  std::array<std::uint8_t, N> a;
  randomBytes(a);
  return a;
}

// Overwrites key material so that the compiler cannot drop the write.
void cleanse(void* data, std::size_t size);
template <typename Container>
void cleanse(Container& c) {
  cleanse(c.data(), c.size() * sizeof(*c.data()));
}

// A byte buffer for secrets: cleansed when destroyed.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(ByteView data) : data_(data.begin(), data.end()) {}
  explicit SecretBytes(std::size_t size) : data_(size) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes(SecretBytes&& other) noexcept : data_(std::move(other.data_)) { other.data_.clear(); }
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      cleanse(data_);
      data_ = other.data_;
    }
    return *this;
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      cleanse(data_);
      data_ = std::move(other.data_);
      other.data_.clear();
    }
    return *this;
  }
  ~SecretBytes() { cleanse(data_); }

  ByteView view() const { return data_; }
  std::span<std::uint8_t> span() { return data_; }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  const std::uint8_t* data() const { return data_.data(); }
  bool operator==(const SecretBytes& other) const { return constantTimeEqual(view(), other.view()); }

 private:
  Bytes data_;
};

}  // namespace Trelvani::Crypto
