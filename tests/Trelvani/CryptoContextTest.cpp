#include <gtest/gtest.h>

#include <thread>

#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Security/Crypto.h"

using namespace Trelvani;
using Crypto::Bytes;

// Each thread keeps its cipher contexts keyed with the last key: a change of
// key in either direction, back and forth, must take effect at once, and a
// frame never opens under the key that happens to be loaded.
TEST(CryptoContext, KeysChangeBackAndForthOnOneThread) {
  const Bytes a(32, 0xA1), b(32, 0xB2), nonce(12, 3), aad{7}, text{1, 2, 3, 4};
  const Bytes underA = Crypto::ChaChaPoly::seal(a, nonce, aad, text);
  const Bytes underB = Crypto::ChaChaPoly::seal(b, nonce, aad, text);
  EXPECT_NE(underA, underB);
  EXPECT_EQ(Crypto::ChaChaPoly::seal(a, nonce, aad, text), underA);  // back to a after b
  auto lauf = [&] {
    for (int runde = 0; runde < 3; ++runde) {
      EXPECT_EQ(Crypto::ChaChaPoly::open(a, nonce, aad, underA), text) << runde;
      EXPECT_FALSE(Crypto::ChaChaPoly::open(a, nonce, aad, underB)) << runde;
      EXPECT_EQ(Crypto::ChaChaPoly::open(b, nonce, aad, underB), text) << runde;
      EXPECT_FALSE(Crypto::ChaChaPoly::open(b, nonce, aad, underA)) << runde;
      // Keys that differ only in their last byte.
      Bytes fast = a;
      fast.back() ^= 1;
      EXPECT_FALSE(Crypto::ChaChaPoly::open(fast, nonce, aad, underA)) << runde;
    }
  };
  lauf();
  std::thread(lauf).join();  // a fresh thread, whose contexts start unkeyed
}

// Opening into a caller's buffer: the buffer must hold the plaintext, and is
// left as it was unless the frame authenticates.
TEST(CryptoContext, SessionOpensIntoTheCallersBuffer) {
  const Bytes exporter(32, 9), text{5, 6, 7};
  auto host = UDPAEADSession::fromExporter(exporter, true);
  auto client = UDPAEADSession::fromExporter(exporter, false);
  const Bytes frame = *host->seal(UDPAEAD::Subtype::event, text);
  const auto header = *UDPAEAD::Header::parse(frame);

  Bytes kurz(text.size() - 1, 0xEE);
  EXPECT_FALSE(client->open(header, frame, kurz));
  EXPECT_EQ(kurz, Bytes(text.size() - 1, 0xEE));

  Bytes falsch = frame;
  falsch.back() ^= 1;
  Bytes puffer(64, 0xEE);
  EXPECT_FALSE(client->open(header, falsch, puffer));
  EXPECT_EQ(puffer, Bytes(64, 0xEE));

  ASSERT_EQ(client->open(header, frame, puffer), text.size());
  EXPECT_EQ(Bytes(puffer.begin(), puffer.begin() + 3), text);
  EXPECT_EQ(puffer[3], 0xEE);  // nothing written past the plaintext
}
