#include "Trelvani/Security/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

namespace Trelvani::Crypto {
namespace {

const EVP_CIPHER* chacha() {
  // An explicit fetch once: the implicit one would be repeated on every init.
  static const EVP_CIPHER* cipher = [] {
    const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return fetched ? fetched : EVP_chacha20_poly1305();
  }();
  return cipher;
}

EVP_CIPHER_CTX* makeContext(int encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr || EVP_CipherInit_ex(ctx, chacha(), nullptr, nullptr, nullptr, encrypt) != 1) {
    std::fputs("trelvani: cannot set up ChaCha20-Poly1305\n", stderr);
    std::abort();
  }
  return ctx;
}

// One cipher context per thread and direction, made on first use. The cipher
// is set once, and the context remembers the key it holds: a call under that
// key sets only the nonce (which resets the AEAD state), so a stream of
// frames under one session key never sets the key up again.
struct KeyedContext {
  EVP_CIPHER_CTX* ctx = nullptr;
  std::array<std::uint8_t, ChaChaPoly::kKeySize> key{};  // what `ctx` holds while `keyed`
  bool keyed = false;
};

// A thread's contexts live on the heap behind a plain thread-local pointer:
// destructors of thread-local objects are not reliable everywhere (MinGW frees
// a thread's TLS block before it runs them). A process-wide list keeps every
// set reachable; a thread that ends while the process goes on frees its own
// with releaseThreadState().
struct ThreadContexts {
  KeyedContext seal;
  KeyedContext open;
};

struct ContextList {
  std::mutex lock;
  std::unordered_set<ThreadContexts*> all;
};

ContextList& contextList() {
  static ContextList* list = new ContextList;  // outlives every thread
  return *list;
}

thread_local ThreadContexts* ownContexts = nullptr;

ThreadContexts& contexts() {
  if (ownContexts == nullptr) {
    auto* made = new ThreadContexts;
    std::lock_guard guard(contextList().lock);
    contextList().all.insert(made);
    ownContexts = made;
  }
  return *ownContexts;
}

void freeContext(KeyedContext& k) {
  EVP_CIPHER_CTX_free(k.ctx);
  cleanse(k.key);
  k = KeyedContext{};
}

// Whether the context already holds `key`: word-wise and without an early
// exit, so the time does not depend on where two keys differ.
bool holds(const KeyedContext& k, ByteView key) {
  if (!k.keyed) return false;
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i < k.key.size(); i += sizeof diff) {
    std::uint64_t a, b;
    std::memcpy(&a, k.key.data() + i, sizeof a);
    std::memcpy(&b, key.data() + i, sizeof b);
    diff |= a ^ b;
  }
  return diff == 0;
}

// The calling thread's context for one direction, set to `key` and `nonce`;
// nothing when OpenSSL refuses. The key is passed in only when it differs
// from the one the context holds.
EVP_CIPHER_CTX* prepare(KeyedContext& k, int encrypt, ByteView key, ByteView nonce) {
  if (k.ctx == nullptr) k.ctx = makeContext(encrypt);
  const bool rekey = !holds(k, key);
  if (rekey) k.keyed = false;
  if (EVP_CipherInit_ex(k.ctx, nullptr, nullptr, rekey ? key.data() : nullptr, nonce.data(), encrypt) != 1)
    return nullptr;
  if (rekey) {
    std::memcpy(k.key.data(), key.data(), k.key.size());
    k.keyed = true;
  }
  return k.ctx;
}

bool fits(ByteView v) { return v.size() <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Digest sha256(ByteView data) {
  Digest d{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr) != 1 || len != d.size()) {
    std::fputs("trelvani: SHA-256 failed\n", stderr);
    std::abort();
  }
  return d;
}

Digest hmacSha256(ByteView key, ByteView data) {
  Digest d{};
  unsigned int len = 0;
  static const std::uint8_t empty = 0;
  if (HMAC(EVP_sha256(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           d.data(), &len) == nullptr ||
      len != d.size()) {
    std::fputs("trelvani: HMAC-SHA256 failed\n", stderr);
    std::abort();
  }
  return d;
}

bool constantTimeEqual(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Digest hkdfExtract(ByteView salt, ByteView inputKeyMaterial) {
  static const std::array<std::uint8_t, 32> zeros{};
  return hmacSha256(salt.empty() ? ByteView(zeros) : salt, inputKeyMaterial);
}

std::optional<Bytes> hkdfExpand(ByteView prk, ByteView info, std::size_t length) {
  if (length > 255 * 32) return std::nullopt;
  Bytes out;
  out.reserve(length);
  Bytes block;
  Bytes input;
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    input.assign(block.begin(), block.end());
    input.insert(input.end(), info.begin(), info.end());
    input.push_back(counter);
    const Digest t = hmacSha256(prk, input);
    block.assign(t.begin(), t.end());
    out.insert(out.end(), t.begin(), t.begin() + std::min<std::size_t>(32, length - out.size()));
  }
  cleanse(block);
  cleanse(input);
  return out;
}

std::optional<Bytes> hkdfSha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
  Digest prk = hkdfExtract(salt, ikm);
  auto out = hkdfExpand(prk, info, length);
  cleanse(prk);
  return out;
}

namespace ChaChaPoly {

bool seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::span<std::uint8_t> out) {
  if (key.size() != kKeySize || nonce.size() != kNonceSize || out.size() != plaintext.size() + kTagSize ||
      !fits(aad) || !fits(plaintext))
    return false;
  EVP_CIPHER_CTX* ctx = prepare(contexts().seal, 1, key, nonce);
  int len = 0;
  bool ok = ctx != nullptr;
  if (ok && !aad.empty()) ok = EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && !plaintext.empty())
    ok = EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &len) == 1;
  if (ok) {
    // Straight from the provider (the control call only translates to this).
    OSSL_PARAM wanted[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, out.data() + plaintext.size(), kTagSize),
        OSSL_PARAM_construct_end()};
    ok = EVP_CIPHER_CTX_get_params(ctx, wanted) == 1;
  }
  return ok;
}

Bytes seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  Bytes out(plaintext.size() + kTagSize);
  if (!seal(key, nonce, aad, plaintext, out)) return {};
  return out;
}

bool open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed, std::span<std::uint8_t> out) {
  if (key.size() != kKeySize || nonce.size() != kNonceSize || sealed.size() < kTagSize ||
      out.size() != sealed.size() - kTagSize || !fits(aad) || !fits(sealed))
    return false;
  // Scratch on the stack for datagram sizes, on the heap beyond; never
  // thread-local (thread-exit destructors are not safe on every runtime).
  const std::size_t n = sealed.size() - kTagSize;
  std::array<std::uint8_t, 2048> small;
  Bytes large;
  std::uint8_t* scratch = small.data();
  if (n > small.size()) {
    large.resize(n);
    scratch = large.data();
  }
  EVP_CIPHER_CTX* ctx = prepare(contexts().open, 0, key, nonce);
  int len = 0;
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, sealed.data() + n, kTagSize);
  bool ok = ctx != nullptr;
  if (ok && !aad.empty()) ok = EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && n > 0) ok = EVP_DecryptUpdate(ctx, scratch, &len, sealed.data(), static_cast<int>(n)) == 1;
  if (ok) {
    // Straight to the provider (the control call only translates to this).
    OSSL_PARAM expected[] = {OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, kTagSize),
                             OSSL_PARAM_construct_end()};
    ok = EVP_CIPHER_CTX_set_params(ctx, expected) == 1;
  }
  ok = ok && EVP_DecryptFinal_ex(ctx, scratch + n, &len) == 1;
  if (ok && n > 0) std::memcpy(out.data(), scratch, n);
  cleanse(scratch, n);
  return ok;
}

std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed) {
  if (sealed.size() < kTagSize) return std::nullopt;
  Bytes out(sealed.size() - kTagSize);
  if (!open(key, nonce, aad, sealed, out)) return std::nullopt;
  return out;
}

}  // namespace ChaChaPoly

namespace EcdsaP256 {
namespace {
EVP_PKEY* publicKeyObject(ByteView point) {
  if (point.size() != kPublicKeySize || point[0] != 0x04) return nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (!ctx) return nullptr;
  char group[] = "prime256v1";
  Bytes octets(point.begin(), point.end());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) <= 0 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  return key;
}
}  // namespace

bool verify(ByteView publicKey, ByteView message, ByteView derSignature) {
  if (derSignature.empty() || derSignature.size() > kMaxSignatureSize || !fits(message)) return false;
  EVP_PKEY* key = publicKeyObject(publicKey);
  if (!key) return false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, derSignature.data(), derSignature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  ERR_clear_error();
  return ok;
}

SigningKey SigningKey::generate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) {
    std::fputs("fatal: P-256 key generation failed\n", stderr);
    std::abort();
  }
  return SigningKey(key);
}

SigningKey::SigningKey(SigningKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
  if (this != &other) {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}
SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

Bytes SigningKey::publicKey() const {
  Bytes out(kPublicKeySize);
  std::size_t n = 0;
  if (!key_ || EVP_PKEY_get_octet_string_param(static_cast<EVP_PKEY*>(key_), OSSL_PKEY_PARAM_PUB_KEY, out.data(),
                                                out.size(), &n) != 1 ||
      n != kPublicKeySize)
    return {};
  return out;
}

std::optional<Bytes> SigningKey::sign(ByteView message) const {
  if (!key_ || !fits(message)) return std::nullopt;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  Bytes out(kMaxSignatureSize);
  std::size_t n = out.size();
  const bool ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
                  EVP_DigestSign(md, out.data(), &n, message.data(), message.size()) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) return std::nullopt;
  out.resize(n);
  return out;
}
}  // namespace EcdsaP256

void releaseThreadState() {
  if (ThreadContexts* own = std::exchange(ownContexts, nullptr)) {
    {
      std::lock_guard guard(contextList().lock);
      contextList().all.erase(own);
    }
    freeContext(own->seal);
    freeContext(own->open);
    delete own;
  }
  OPENSSL_thread_stop();
}

void randomBytes(std::span<std::uint8_t> out) {
  // A generator whose seeding failed starts over on its next call, so a
  // failure gets a few more tries; one that stays failed ends the process,
  // saying OpenSSL's reason.
  constexpr int kTries = 4;
  std::size_t done = 0;
  int failed = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) == 1) {
      done += chunk;
      continue;
    }
    if (++failed < kTries) {
      ERR_clear_error();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    char reason[256] = "no reason given";
    if (const unsigned long e = ERR_peek_last_error(); e != 0) ERR_error_string_n(e, reason, sizeof reason);
    std::fprintf(stderr, "trelvani: the random generator failed %d times (%s); stopping\n", failed, reason);
    std::abort();
  }
}

void cleanse(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace Trelvani::Crypto
