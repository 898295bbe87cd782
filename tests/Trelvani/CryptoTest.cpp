/*
 * Compares the hash, HMAC, HKDF and ChaCha20-Poly1305 functions with published vectors, then
 * checks how they behave on bad input. The vectors matter because a seal and open that share the
 * same mistake would still pass a round trip. hex turns the vector texts into bytes and toHex
 * turns results back, so a failure prints readable digits. Refusals show up as empty results, not
 * as exceptions.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Trelvani/Security/Crypto.h"

using namespace Trelvani;
using Crypto::Bytes;

namespace {
// Reads two digits per byte, so "3c" becomes 60. Testing i + 1 against the size keeps an empty
// text from underflowing and skips a lone last digit; text that does not start with a hex digit
// makes stoi throw.
Bytes hex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}
// A template, so that it takes fixed-size arrays as well as Bytes. The elements have to be
// unsigned, because they index the digit table: 0x3c gives entries 3 and 12, "3c".
template <typename C>
std::string toHex(const C& c) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto b : c) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}
}  // namespace

TEST(Crypto, Sha256AndHmacKnownValues) {
  EXPECT_EQ(toHex(Crypto::sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(toHex(Crypto::sha256(Crypto::bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(toHex(Crypto::hmacSha256(Crypto::bytes("Jefe"), Crypto::bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, ConstantTimeEqual) {
  const Bytes a{1, 2, 3}, b{1, 2, 3}, c{1, 2, 4}, shorter{1, 2};
  EXPECT_TRUE(Crypto::constantTimeEqual(a, b));
  EXPECT_FALSE(Crypto::constantTimeEqual(a, c));
  // A matching prefix is not enough: different lengths compare as unequal.
  EXPECT_FALSE(Crypto::constantTimeEqual(a, shorter));
  EXPECT_TRUE(Crypto::constantTimeEqual(Bytes{}, Bytes{}));
}

// All byte strings are in hex, while length counts bytes of output: 42 stands for 84 digits of
// okm.
struct HkdfCase {
  const char* ikm;
  const char* salt;
  const char* info;
  std::size_t length;
  const char* prk;
  const char* okm;
};

// RFC 5869 appendix A, cases 1 to 3.
TEST(Crypto, HkdfRfc5869Vectors) {
  const HkdfCase cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30313233343536"
       "3738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
       "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f90919293949596"
       "9798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
       "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6"
       "e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       82, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
       "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    const Bytes ikm = hex(c.ikm), salt = hex(c.salt), info = hex(c.info);
    // hkdfExtract takes the salt first and hkdfSha256 the key material first. Both arguments are
    // Bytes, so swapping them would compile and only these vectors would notice.
    EXPECT_EQ(toHex(Crypto::hkdfExtract(salt, ikm)), c.prk);
    auto okm = Crypto::hkdfSha256(ikm, salt, info, c.length);
    // ASSERT leaves the test here, before the empty result would be dereferenced below.
    ASSERT_TRUE(okm);
    EXPECT_EQ(toHex(*okm), c.okm);
  }
  // HKDF numbers its blocks with one byte, which limits the output to 255 * 32 = 8160 bytes; one
  // more has to be refused, not cut short.
  EXPECT_FALSE(Crypto::hkdfSha256(Bytes{1}, {}, {}, 255 * 32 + 1));
}

// RFC 8439 section 2.8.2.
TEST(Crypto, ChaCha20Poly1305Rfc8439Vector) {
  const Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Bytes nonce = hex("070000004041424344454647");
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
  const Bytes sealed = Crypto::ChaChaPoly::seal(key, nonce, aad, Crypto::bytes(text));
  // The sealed form is the ciphertext followed by the 16-byte tag, which is the last line of this
  // literal.
  const std::string expected =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b29"
      "05d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b"
      "6116"
      "1ae10b594f09e26a7e902ecbd0600691";
  EXPECT_EQ(toHex(sealed), expected);
  auto opened = Crypto::ChaChaPoly::open(key, nonce, aad, sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), text);
}

TEST(Crypto, ThreadStateCanBeReleasedAndComesBack) {
  const Bytes key(32, 7), nonce(12, 1), text{1, 2, 3};
  // A thread of its own starts without any state. The second round shows that sealing and opening
  // build it again after a release. The lambda's references stay valid because join returns before
  // the locals go away.
  std::thread([&] {
    Crypto::releaseThreadState();  // before any use: nothing to free
    for (int round = 0; round < 2; ++round) {
      const Bytes sealed = Crypto::ChaChaPoly::seal(key, nonce, {}, text);
      EXPECT_EQ(Crypto::ChaChaPoly::open(key, nonce, {}, sealed), text) << round;
      Crypto::releaseThreadState();
    }
  }).join();
}

TEST(Crypto, OpenRefusesAnyChangeAndLeavesOutputUntouched) {
  const auto key = Crypto::randomArray<32>();
  const auto nonce = Crypto::randomArray<12>();
  const Bytes aad{9, 9};
  const Bytes plain{1, 2, 3, 4, 5};
  const Bytes sealed = Crypto::ChaChaPoly::seal(key, nonce, aad, plain);
  // Five bytes of plaintext make 21 sealed bytes, so flips at 0 to 4 hit the ciphertext and those
  // at 5 to 20 the tag. The 0xEE filling reveals any plaintext written before the tag was checked.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes bad = sealed;
    bad[i] ^= 0x01;
    Bytes out(plain.size(), 0xEE);
    EXPECT_FALSE(Crypto::ChaChaPoly::open(key, nonce, aad, bad, out)) << "byte " << i;
    EXPECT_EQ(out, Bytes(plain.size(), 0xEE));
  }
  EXPECT_FALSE(Crypto::ChaChaPoly::open(key, nonce, Bytes{9, 8}, sealed));
  EXPECT_FALSE(Crypto::ChaChaPoly::open(key, nonce, aad, Bytes(15)));  // shorter than a tag
  // A key of wrong length gives an empty result. That cannot be mistaken for a sealed message,
  // since even an empty plaintext yields 16 bytes.
  auto shortKey = Bytes(31);
  EXPECT_TRUE(Crypto::ChaChaPoly::seal(shortKey, nonce, aad, plain).empty());
  // An empty plaintext still carries a tag.
  auto sealedEmpty = Crypto::ChaChaPoly::seal(key, nonce, aad, Bytes{});
  EXPECT_EQ(sealedEmpty.size(), 16u);
  EXPECT_TRUE(Crypto::ChaChaPoly::open(key, nonce, aad, sealedEmpty));
}

TEST(Crypto, RandomBytesDifferAndSecretBytesCompare) {
  EXPECT_NE(Crypto::randomArray<16>(), Crypto::randomArray<16>());
  Crypto::SecretBytes a(Bytes{1, 2, 3});
  Crypto::SecretBytes b = a;
  EXPECT_TRUE(a == b);
  Crypto::SecretBytes moved = std::move(b);
  // The type has to leave its source empty after a move, which is why reading b here is
  // meaningful.
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(moved.size(), 3u);
}
