/*
 * Builds small certificates out of DER encoders, cuts the public key element out of them again and
 * compares it and its SHA-256 pin with what went in. The element that certificate() embeds also
 * serves as the expected result, so the encoders stand on both sides of that comparison; the
 * Encoders test therefore holds them to literal hex. The other tests cover refusals, the byte
 * reader, pin comparison, hex text and the channel binding roles.
 */
#include <gtest/gtest.h>

#include <string>

#include "Trelvani/Security/DER.h"
#include "Trelvani/Security/DERReader.h"
#include "Trelvani/Security/Hex.h"
#include "Trelvani/Security/SPKIPinning.h"
#include "Trelvani/Security/TLSChannelBinding.h"

using namespace Trelvani;
using Crypto::Bytes;

namespace {

// An uncompressed P-256 point takes 65 bytes and starts with 0x04. Here that byte fills the whole
// point, which is enough because the tests compare bytes and do no key arithmetic.
Bytes spkiElement() {
  return DER::sequence({DER::sequence({DER::oid(DER::OID::ecPublicKey), DER::oid(DER::OID::prime256v1)}),
                        DER::bitString(Bytes(65, 0x04))});
}

// A certificate shaped like the real ones, with or without the version field.
Bytes certificate(bool withVersion, const Bytes& spki = spkiElement()) {
  const auto name = DER::sequence({DER::set({DER::sequence({DER::oid(DER::OID::commonName), DER::utf8String("pc")})})});
  std::vector<Bytes> tbs;
  // The version is optional in X.509, so leaving it out moves the later fields up one place;
  // counting fields from a fixed start would then cut the wrong element. The value 2 stands for
  // version 3.
  if (withVersion) tbs.push_back(DER::explicitTagged(0, DER::integer(std::uint64_t{2})));
  tbs.push_back(DER::integer(std::uint64_t{0x1234567890}));
  tbs.push_back(DER::sequence({DER::oid(DER::OID::ecdsaWithSHA256)}));
  tbs.push_back(name);
  tbs.push_back(DER::sequence({DER::utcTime({}), DER::utcTime({})}));
  tbs.push_back(name);
  tbs.push_back(spki);
  return DER::sequence({DER::sequence(tbs), DER::sequence({DER::oid(DER::OID::ecdsaWithSHA256)}),
                        DER::bitString(Bytes(8, 0xAB))});
}

}  // namespace

TEST(SPKIPinning, CutsTheSubjectPublicKeyInfoWithOrWithoutVersion) {
  const auto expected = spkiElement();
  EXPECT_EQ(SPKIPinning::spkiDER(certificate(true)), expected);
  EXPECT_EQ(SPKIPinning::spkiDER(certificate(false)), expected);
  const auto pin = SPKIPinning::spkiSHA256(certificate(true));
  ASSERT_TRUE(pin);
  const auto digest = Crypto::sha256(expected);
  EXPECT_EQ(*pin, Bytes(digest.begin(), digest.end()));

  auto trailing = certificate(true);
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(SPKIPinning::spkiSHA256(trailing), pin);
}

TEST(SPKIPinning, StructuralProblemsGiveNoPin) {
  const auto good = certificate(true);
  std::vector<std::pair<std::string, Bytes>> cases{{"empty", {}}};
  auto indefinite = good;
  // Byte 1 is the outer length octet; 0x80 there leaves the length open, which DER forbids.
  indefinite[1] = 0x80;
  cases.push_back({"indefinite length", indefinite});
  cases.push_back({"five length octets", Bytes{0x30, 0x85, 0, 0, 0, 0, 1, 0}});
  cases.push_back({"not a sequence", Bytes{0x31, 0x00}});
  cases.push_back({"no sequence after subject", certificate(true, DER::octetString(Bytes(4, 1)))});
  // The key is the last field of the inner sequence, and the signature algorithm and signature
  // follow it: 206 - 12 - 11 = 183. The cut at 182 therefore lacks just the key's final byte.
  const auto spkiEnd = good.size() - DER::sequence({DER::oid(DER::OID::ecdsaWithSHA256)}).size() -
                       DER::bitString(Bytes(8, 0xAB)).size();
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, good.size() / 2, spkiEnd - 1}) {
    cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
  }
  for (const auto& [what, bytes] : cases) {
    EXPECT_FALSE(SPKIPinning::spkiSHA256(bytes)) << what;
  }
}

TEST(SPKIPinning, ReaderAcceptsNonMinimalLongLengths) {
  // 0x81 0x02 spells length 2 in the long form, where DER would write the single octet 0x02. A
  // header of 3 and a value of 2 bytes leave the reader at 5, with one byte to go.
  DERReader reader(Bytes{0x04, 0x81, 0x02, 0xAA, 0xBB, 0x05});
  const auto tlv = reader.readTLV();
  ASSERT_TRUE(tlv);
  EXPECT_EQ(tlv->tag, 0x04);
  EXPECT_EQ(reader.slice(tlv->valueRange), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(tlv->fullRange, (DERReader::Range{0, 5}));
  EXPECT_EQ(reader.pos, 5);
  EXPECT_FALSE(reader.readTLV());  // a lone identifier octet
}

TEST(SPKIPinning, ConstantTimeEquality) {
  EXPECT_TRUE(SPKIPinning::equal(Bytes{}, Bytes{}));
  EXPECT_TRUE(SPKIPinning::equal(Bytes{1, 2}, Bytes{1, 2}));
  EXPECT_FALSE(SPKIPinning::equal(Bytes{1, 2}, Bytes{1, 3}));
  EXPECT_FALSE(SPKIPinning::equal(Bytes{1, 2}, Bytes{1, 2, 0}));
}

TEST(Hex, FormsAndParser) {
  EXPECT_EQ(hexString(Bytes{0x00, 0xAB}), "00ab");
  EXPECT_EQ(shortHex(Bytes(32, 0x5A)), "5a5a5a5a5a5a5a5a");
  EXPECT_EQ(shortHex(Bytes{1, 2}), "0102");
  EXPECT_EQ(fingerprintGroups(Bytes{1, 2, 3, 4, 5}), "01020304-05");
  EXPECT_EQ(fingerprintGroups(Bytes{}), "");

  // Colons, hyphens and white space are skipped, the UTF-8 no-break space included. That literal
  // is split because a hex escape would otherwise swallow the digits 01. Text without digits gives
  // empty bytes, while an odd digit count or a foreign letter gives no value.
  const std::vector<std::pair<std::string, std::optional<Bytes>>> cases{
      {"AB:cd-01 ff", Bytes{0xAB, 0xCD, 0x01, 0xFF}},
      {"ab\ncd\t\xC2\xA0" "01", Bytes{0xAB, 0xCD, 0x01}},
      {"abc", std::nullopt},
      {"zz", std::nullopt},
      {"", Bytes{}},
      {"   ", Bytes{}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(dataFromHexString(text), expected) << text;
}

TEST(DER, Encoders) {
  // Integers lose leading zeros and gain one zero byte when the top bit is set, or they would read
  // as negative. Named bits count from the top bit: {0, 5} gives 0x80 | 0x04 = 0x84 with 2 unused
  // bits, and {9} needs a second byte with 6 unused.
  const std::vector<std::pair<Bytes, std::string>> cases{
      {DER::length(127), "7f"},
      {DER::length(128), "8180"},
      {DER::length(256), "820100"},
      {DER::integer(Bytes{0, 0, 1}), "020101"},
      {DER::integer(Bytes{0x80}), "02020080"},
      {DER::integer(Bytes{}), "020100"},
      {DER::integer(std::uint64_t{0}), "020100"},
      {DER::integer(std::uint64_t{0x8000}), "0203008000"},
      {DER::namedBits({}), "030100"},
      {DER::namedBits({0, 5}), "03020284"},
      {DER::namedBits({9}), "0303060040"},
      {DER::boolean(true), "0101ff"},
      {DER::boolean(false), "010100"},
      {DER::null(), "0500"},
      {DER::bitString(Bytes{0xFF}), "030200ff"},
      {DER::set({DER::null(), DER::boolean(true)}), "31050500" "0101ff"},
      {DER::explicitTagged(3, DER::null()), "a3020500"},
      {DER::implicitPrimitive(2, Bytes{7}), "820107"},
      {DER::utf8String("\xC3\xA4"), "0c02c3a4"},
      {DER::oid(DER::OID::prime256v1), "06082a8648ce3d030107"},
      {DER::oid(DER::OID::ekuClientAuth), "06082b06010505070302"},
      {DER::oid(DER::OID::extExtKeyUsage), "0603551d25"},
      {DER::utcTime(std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
                    std::chrono::minutes{30} + std::chrono::seconds{5}),
       hexString(DER::tlv(0x17, Crypto::bytes("260301093005Z")))},
  };
  for (const auto& [encoded, expected] : cases) EXPECT_EQ(hexString(encoded), expected);
}

TEST(TLSChannelBinding, LabelAndRoles) {
  EXPECT_EQ(TLSChannelBinding::exporterLabel.size(), 20u);
  EXPECT_EQ(tlsPeerRole("initiator"), TLSPeerRole::initiator);
  EXPECT_EQ(tlsPeerRole(rawValue(TLSPeerRole::responder)), TLSPeerRole::responder);
  EXPECT_FALSE(tlsPeerRole("Initiator"));
}
