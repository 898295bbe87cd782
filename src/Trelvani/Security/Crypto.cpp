#include "Trelvani/Security/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// One context per thread and direction, made on first use. The cipher is set
// once; every call only sets key and nonce, which resets the AEAD state.
EVP_CIPHER_CTX* makeContext(int encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr || EVP_CipherInit_ex(ctx, chacha(), nullptr, nullptr, nullptr, encrypt) != 1) {
    std::fputs("trelvani: cannot set up ChaCha20-Poly1305\n", stderr);
    std::abort();
  }
  return ctx;
}

// A thread's contexts live on the heap behind a plain thread-local pointer:
// destructors of thread-local objects are not reliable everywhere (MinGW
// frees a thread's TLS block before it runs them). A process-wide list keeps
// every set reachable; a thread that ends while the process goes on frees its
// own with releaseThreadState().
struct ThreadContexts {
  EVP_CIPHER_CTX* seal = nullptr;
  EVP_CIPHER_CTX* open = nullptr;
  Bytes scratch;  // plaintext before its tag has verified; wiped after each use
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

EVP_CIPHER_CTX* sealContext() {
  auto& c = contexts();
  if (c.seal == nullptr) c.seal = makeContext(1);
  return c.seal;
}

EVP_CIPHER_CTX* openContext() {
  auto& c = contexts();
  if (c.open == nullptr) c.open = makeContext(0);
  return c.open;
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
  EVP_CIPHER_CTX* ctx = sealContext();
  int len = 0;
  bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) == 1;
  if (ok && !aad.empty()) ok = EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && !plaintext.empty())
    ok = EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out.data() + plaintext.size()) == 1;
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
  const std::size_t n = sealed.size() - kTagSize;
  Bytes& scratch = contexts().scratch;
  scratch.resize(n);
  EVP_CIPHER_CTX* ctx = openContext();
  int len = 0;
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, sealed.data() + n, kTagSize);
  bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) == 1;
  if (ok && !aad.empty()) ok = EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && n > 0) ok = EVP_DecryptUpdate(ctx, scratch.data(), &len, sealed.data(), static_cast<int>(n)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx, scratch.data() + n, &len) == 1;
  if (ok && n > 0) std::memcpy(out.data(), scratch.data(), n);
  cleanse(scratch.data(), n);
  return ok;
}

std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed) {
  if (sealed.size() < kTagSize) return std::nullopt;
  Bytes out(sealed.size() - kTagSize);
  if (!open(key, nonce, aad, sealed, out)) return std::nullopt;
  return out;
}

}  // namespace ChaChaPoly

void releaseThreadState() {
  if (ThreadContexts* own = std::exchange(ownContexts, nullptr)) {
    {
      std::lock_guard guard(contextList().lock);
      contextList().all.erase(own);
    }
    EVP_CIPHER_CTX_free(own->seal);
    EVP_CIPHER_CTX_free(own->open);
    delete own;
  }
  OPENSSL_thread_stop();
}

void randomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      std::fputs("trelvani: the random generator failed; stopping\n", stderr);
      std::abort();
    }
    done += chunk;
  }
}

void cleanse(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

}  // namespace Trelvani::Crypto
