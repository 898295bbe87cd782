// Bulk transfer contracts and the control codec: sizes of the worked
// examples, round trips, every refusal, and the offer signature rule.
#include <gtest/gtest.h>

#include "Trelvani/Security/Crypto.h"
#include "Trelvani/Host/Transfer/BulkControlCodec.h"
#include "Trelvani/Host/Transfer/BulkOfferSignatureRule.h"

using namespace Trelvani;
using Bytes = std::vector<std::uint8_t>;
using E = BulkCodecError;

namespace {
const UUID kSession = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// One encoded item takes 27 fixed bytes plus the lengths of uti and name, so the defaults give 29.
BulkItemDescriptor item(std::string uti = "a", std::string name = "b", std::uint64_t bytes = 10) {
  return {bytes, std::move(uti), std::move(name), 640, 480, false, 1700000000000};
}

// A valid offer for the tests to spoil. The total is summed before the items are moved away;
// afterwards the parameter could no longer be read.
BulkOffer offer(std::vector<BulkItemDescriptor> items) {
  BulkOffer o;
  o.sessionId = kSession;
  o.kind = BulkPayloadKind::file;
  for (const auto& i : items) o.totalBytes += i.byteCount;
  o.items = std::move(items);
  o.contentHash.assign(32, 0xAB);
  o.captureEpochMs = 99;
  o.offerSeq = 7;
  o.originSpki.assign(32, 0);
  return o;
}

// Returns the codec's error, or nothing if f ran through. Other exception types pass on and fail
// the test.
std::optional<E> codecError(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}
}  // namespace

TEST(BulkTransferContracts, EnumerationsFlagsAndOptions) {
  // The values on both sides of each range are tried: cancel reasons run from 1 to 9, control
  // types lie between 0x30 and 0x35.
  EXPECT_EQ(bulkCancelReasonFromRaw(0), std::nullopt);
  EXPECT_EQ(bulkCancelReasonFromRaw(10), std::nullopt);
  EXPECT_EQ(bulkCancelReasonFromRaw(1), BulkCancelReason::superseded);
  EXPECT_EQ(bulkCancelReasonFromRaw(9), BulkCancelReason::protocolError);
  EXPECT_EQ(bulkControlTypeFromRaw(0x30), std::nullopt);
  EXPECT_EQ(bulkControlTypeFromRaw(0x35), std::nullopt);
  EXPECT_EQ(bulkControlTypeFromRaw(0x33), BulkControlType::cancel);
  EXPECT_EQ(bulkPayloadKindFromRaw(0), std::nullopt);
  EXPECT_EQ(bulkPayloadKindFromRaw(4), BulkPayloadKind::dragFile);
  BulkFrame f;
  // Two separate bits, so one frame can be last chunk and hash trailer at once.
  f.flags = 3;
  EXPECT_TRUE(isLastChunk(f) && isHashTrailer(f));
  const TransferOfferOptions options;
  EXPECT_TRUE(options.utiOverrides.empty());
  EXPECT_FALSE(options.hashProgress || options.isCancelled);
}

TEST(BulkTransferContracts, ReceivedOffersNeverKeepTheExecutableFlag) {
  auto o = offer({item(), item("public.unix-executable", "run.sh")});
  o.items[1].execBit = true;
  // The offer goes through the codec first, as a received one would. The flag is dropped when the
  // offer is taken in; the item and its name stay.
  const auto kept = TransferOffer::received(BulkControlCodec::decodeOffer(BulkControlCodec::encodeOffer(o)).offer,
                                            {1, 2}, Date{});
  ASSERT_EQ(kept.items.size(), 2u);
  EXPECT_FALSE(kept.items[1].execBit);
  EXPECT_EQ(kept.items[1].name, "run.sh");

  // Names go through the naming rules; a refused one refuses the offer.
  for (const char* bad : {"../x", "a\\b", "CON", "x. "}) {
    auto o2 = offer({item("a", bad)});
    try {
      TransferOffer::received(o2, {}, Date{});
      // Without this line a name that is wrongly accepted would go unnoticed, since nothing would
      // be thrown.
      ADD_FAILURE() << bad;
    } catch (const TransferError& e) {
      EXPECT_EQ(e.kind, TransferError::Kind::rejected) << bad;
      EXPECT_FALSE(e.text.empty());
    }
  }
}

TEST(BulkControlCodec, OfferSizesAndRoundTrip) {
  const auto one = offer({item()});
  const auto bytes = BulkControlCodec::encodeOffer(one);
  // 176 fixed bytes plus one descriptor of 29. The descriptor length stands in bytes 174 and 175,
  // low byte first.
  EXPECT_EQ(bytes.size(), 205u);
  EXPECT_EQ(bytes[174] | (bytes[175] << 8), 29);
  const auto decoded = BulkControlCodec::decodeOffer(bytes);
  EXPECT_EQ(decoded.offer, one);
  // The signed part is the first 102 bytes. It ends where the 72-byte signature field begins, so a
  // signature never has to cover itself. Encoder and decoder must agree on these bytes, or no
  // signature would verify.
  EXPECT_EQ(decoded.signedRegion, Bytes(bytes.begin(), bytes.begin() + 102));
  EXPECT_EQ(BulkControlCodec::signedRegion(one), decoded.signedRegion);

  // 3942 bytes of descriptors: 18 items of 219 bytes (U = 1, N = 191).
  std::vector<BulkItemDescriptor> full(18, item("a", std::string(191, 'n')));
  // 176 + 3942 = 4118 is the largest offer. One more character in a name makes 3943 and is
  // refused.
  const auto big = BulkControlCodec::encodeOffer(offer(full));
  EXPECT_EQ(big.size(), 4118u);
  EXPECT_EQ(BulkControlCodec::decodeOffer(big).offer.items.size(), 18u);
  full.back().name += "x";
  EXPECT_EQ(codecError([&] { BulkControlCodec::encodeOffer(offer(full)); }), E::descriptorTooLong(3943));
}

TEST(BulkControlCodec, EncoderRefusals) {
  auto o = offer({item()});
  // Each change spoils one field of a fresh copy, so the error can only come from that field. The
  // values lie just past the limits: 64 items, 72 signature bytes, and 255 bytes for a name, whose
  // length is stored in one byte.
  const std::vector<std::pair<std::function<void(BulkOffer&)>, E>> cases = {
      {[](BulkOffer& x) { x.items.clear(); }, E::noItems()},
      {[](BulkOffer& x) { x.items.assign(65, item()); }, E::tooManyItems(65)},
      {[](BulkOffer& x) { x.contentHash.pop_back(); }, E::badDescriptor("contentHash")},
      {[](BulkOffer& x) { x.originSpki.push_back(0); }, E::badDescriptor("originSpki")},
      {[](BulkOffer& x) { x.originSignature.assign(73, 1); }, E::badSignatureField()},
      {[](BulkOffer& x) { x.items[0].uti.clear(); }, E::badDescriptor("uti length 0")},
      {[](BulkOffer& x) { x.items[0].name.assign(256, 'x'); }, E::badDescriptor("name length 256")},
  };
  for (const auto& [change, want] : cases) {
    auto x = o;
    change(x);
    EXPECT_EQ(codecError([&] { BulkControlCodec::encodeOffer(x); }), want) << int(want.kind);
  }
  // The signature field has a fixed width, so a full one leaves the size at 205.
  o.originSignature.assign(72, 0x30);
  EXPECT_EQ(BulkControlCodec::encodeOffer(o).size(), 205u);
}

TEST(BulkControlCodec, DecoderRefusals) {
  // Two descriptors of 29 bytes make an area of 58 and an offer of 234 bytes.
  const auto good = BulkControlCodec::encodeOffer(offer({item(), item()}));
  auto patched = [&](std::size_t at, std::uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  // Keeps the header, writes d as the descriptor length, low byte first, and pads with zeros. The
  // caller picks the real length, so that it can agree with d.
  auto withD = [&](std::size_t d, std::size_t length) {
    Bytes b(good.begin(), good.begin() + 176);
    b[174] = static_cast<std::uint8_t>(d);
    b[175] = static_cast<std::uint8_t>(d >> 8);
    b.resize(length, 0);
    return b;
  };
  auto withTail = [&](Bytes b) {
    b.push_back(0);
    return b;
  };
  // Two descriptors followed by three bytes more than they use.
  auto extra = good;
  // The stated length grows along with the data. Otherwise the check of the overall length would
  // refuse the offer before the leftover bytes are found.
  extra.insert(extra.end(), {0, 0, 0});
  extra[174] = static_cast<std::uint8_t>(58 + 3);

  // Offsets within a descriptor: size at 0, uti length at 8, uti at 9, name length at 10, name at
  // 11, executable flag at 20. The case with 40 bytes has a matching overall length, but its two
  // items cannot fit. 0xFF never occurs in UTF-8, and 0xC3 alone is half a character. The split
  // literal before "brig" is needed because b is a hex digit and would be read as part of the
  // escape.
  const std::vector<std::tuple<const char*, Bytes, E>> cases = {
      {"175 bytes", Bytes(good.begin(), good.begin() + 175), E::truncated(176, 175)},
      {"kind 0", patched(16, 0), E::unknownKind(0)},
      {"kind 5", patched(16, 5), E::unknownKind(5)},
      {"no items", patched(17, 0), E::noItems()},
      {"65 items", patched(17, 65), E::tooManyItems(65)},
      {"D too long", withD(3943, 176 + 3943), E::descriptorTooLong(3943)},
      {"trailing byte", withTail(good), E::lengthMismatch(234, 235)},
      {"D short for items", withD(40, 216), E::badDescriptor("40 Byte f\xC3\xBCr 2 Items")},
      {"bytes left over", extra, E::badDescriptor("3 Byte \xC3\xBC" "brig")},
      {"exec 2", patched(176 + 12 + 8, 2), E::badDescriptor("execBit 2")},
      {"empty uti", patched(176 + 8, 0), E::badDescriptor("uti leer")},
      {"bad uti", patched(176 + 9, 0xFF), E::badUTF8("uti")},
      {"bad name", patched(176 + 11, 0xC3), E::badUTF8("name")},
      {"total", patched(18, 1), E::totalMismatch()},
      {"signature", patched(102, 0x31), E::badSignatureField()},
  };
  for (const auto& [what, bytes, want] : cases)
    EXPECT_EQ(codecError([&] { BulkControlCodec::decodeOffer(bytes); }), want) << what;

  // The name runs past the end of the area.
  auto cut = offer({item("a", "bb")});
  auto cutBytes = BulkControlCodec::encodeOffer(cut);
  // Byte 10 of the descriptor is the name length. The area has 30 bytes and the name starts at 11,
  // so 19 are left where 40 are claimed.
  cutBytes[176 + 10] = 40;
  EXPECT_EQ(codecError([&] { BulkControlCodec::decodeOffer(cutBytes); }), E::badDescriptor("endet in name"));
  // Item sizes whose sum overflows 64 bits never match the total.
  auto huge = offer({item("a", "b", ~0ull), item("a", "b", 2)});
  // (2^64 - 1) + 2 wraps round to 1. The total is set to just that value, so a decoder that simply
  // added up would accept it.
  huge.totalBytes = 1;
  EXPECT_EQ(codecError([&] { BulkControlCodec::decodeOffer(BulkControlCodec::encodeOffer(huge)); }), E::totalMismatch());
}

TEST(BulkControlCodec, SignatureField) {
  // Fills up to the fixed 72 bytes with zeros, as the field is laid out in an offer.
  auto field = [](std::initializer_list<std::uint8_t> head) {
    Bytes f(head);
    f.resize(72, 0);
    return f;
  };
  // The second byte gives the length of what follows: 2 + 2 = 4 bytes come back and the padding is
  // cut off. A fifth byte that is not zero is refused. 0x47 is 71 and would need 73 bytes. A field
  // of zeros is no error but an empty signature.
  EXPECT_EQ(BulkControlCodec::derSignature(field({0x30, 0x02, 0x01, 0x02})), (Bytes{0x30, 0x02, 0x01, 0x02}));
  EXPECT_EQ(BulkControlCodec::derSignature(field({0x30, 0x02, 0x01, 0x02, 0x01})), std::nullopt);
  EXPECT_EQ(BulkControlCodec::derSignature(field({0x30, 0x47})), std::nullopt);
  EXPECT_EQ(BulkControlCodec::derSignature(field({})), Bytes{});
  EXPECT_EQ(BulkControlCodec::derSignature(Bytes(71, 0)), std::nullopt);
  // 0x30 as a length is 48, so the signature would end at byte 50, and the bytes after it are not
  // zero.
  EXPECT_EQ(BulkControlCodec::derSignature(Bytes(72, 0x30)), std::nullopt);
}

TEST(BulkControlCodec, PullCancelStatus) {
  const BulkPull pull{kSession, 2, 0};
  EXPECT_EQ(BulkControlCodec::encodePull(pull).size(), 26u);
  EXPECT_EQ(BulkControlCodec::decodePull(BulkControlCodec::encodePull(pull)), pull);
  // The encoder writes any offset; it is the decoder that insists on 0. This error ends the
  // connection.
  const auto fromFive = BulkControlCodec::encodePull({kSession, 0, 5});
  const auto offset = codecError([&] { BulkControlCodec::decodePull(fromFive); });
  EXPECT_EQ(offset, E::nonZeroOffset(5));
  EXPECT_TRUE(offset->isConnectionFatal());
  // The decoder does not know how many items were offered, so the range is checked separately.
  // With three items the indices run from 0 to 2.
  const auto range = codecError([&] { BulkControlCodec::checkPull({kSession, 3, 0}, 3); });
  EXPECT_EQ(range, E::itemOutOfRange(3, 3));
  EXPECT_TRUE(range->isConnectionFatal());
  EXPECT_NO_THROW(BulkControlCodec::checkPull({kSession, 2, 0}, 3));
  EXPECT_EQ(codecError([&] { BulkControlCodec::decodePull(Bytes(25)); }), E::lengthMismatch(26, 25));

  const BulkCancel cancel{kSession, BulkCancelReason::hashMismatch};
  const auto c = BulkControlCodec::encodeCancel(cancel);
  EXPECT_EQ(c.size(), 17u);
  EXPECT_EQ(BulkControlCodec::decodeCancel(c), cancel);
  auto zero = c;
  zero[16] = 0;
  // An unknown reason is reported but does not end the connection, unlike the two pull errors
  // above.
  const auto reason = codecError([&] { BulkControlCodec::decodeCancel(zero); });
  EXPECT_EQ(reason, E::unknownReason(0));
  EXPECT_FALSE(reason->isConnectionFatal());
  EXPECT_EQ(codecError([&] { BulkControlCodec::decodeCancel(Bytes(18)); }), E::lengthMismatch(17, 18));

  const BulkStatus status{kSession, 1, 1u << 20};
  EXPECT_EQ(BulkControlCodec::decodeStatus(BulkControlCodec::encodeStatus(status)), status);
  EXPECT_EQ(codecError([&] { BulkControlCodec::decodeStatus(Bytes(27)); }), E::lengthMismatch(26, 27));
}

TEST(BulkOfferSignatureRule, OriginNamedOffersMustVerify) {
  using namespace BulkOfferSignatureRule;
  const auto origin = Crypto::EcdsaP256::SigningKey::generate();
  const auto stranger = Crypto::EcdsaP256::SigningKey::generate();
  const Bytes spki(32, 0x5A);
  // Knows exactly one origin. Any other value has no key, which the rule must tell apart from a
  // signature that fails.
  const OriginKeyLookup lookup = [&](std::span<const std::uint8_t> s) -> std::optional<Bytes> {
    if (Bytes(s.begin(), s.end()) == spki) return origin.publicKey();
    return std::nullopt;
  };
  // originSpki is part of the signed bytes, so it has to be set before signing. The way through
  // the codec then pads the signature and cuts it back, as in a real transfer.
  auto signedBy = [&](const Crypto::EcdsaP256::SigningKey& key, BulkOffer o) {
    o.originSpki = spki;
    o.originSignature = *key.sign(BulkControlCodec::signedRegion(o));
    return BulkControlCodec::decodeOffer(BulkControlCodec::encodeOffer(o));
  };
  auto judgeDecoded = [&](const BulkControlCodec::DecodedOffer& d) { return judge(d.offer, d.signedRegion, lookup); };

  const auto base = offer({item()});
  EXPECT_EQ(judgeDecoded(signedBy(origin, base)), Verdict::verified);
  EXPECT_EQ(judgeDecoded(signedBy(stranger, base)), Verdict::badSignature);
  // A changed signed field after signing breaks the signature.
  auto tampered = signedBy(origin, base);
  // Byte 20 lies in the total size. Only the region is changed, not the offer, so judge must
  // verify the bytes it is handed.
  tampered.signedRegion[20] ^= 1;
  EXPECT_EQ(judgeDecoded(tampered), Verdict::badSignature);

  auto named = base;
  named.originSpki = spki;
  EXPECT_EQ(judge(named, BulkControlCodec::signedRegion(named), lookup), Verdict::missingSignature);
  auto unknown = signedBy(origin, base);
  // The region and its signature still belong together. The verdict is unknownOrigin because the
  // lookup finds no key for the changed field.
  unknown.offer.originSpki.assign(32, 0x11);
  EXPECT_EQ(judgeDecoded(unknown), Verdict::unknownOrigin);
  EXPECT_EQ(judge(base, BulkControlCodec::signedRegion(base), lookup), Verdict::unsignedOffer);
  // A signature without a named origin cannot be checked against a key, so it gets its own verdict
  // instead of passing as unsigned.
  auto stray = base;
  stray.originSignature = {0x30, 0x00};
  EXPECT_EQ(judge(stray, BulkControlCodec::signedRegion(stray), lookup), Verdict::signatureWithoutOrigin);

  // An offer that names no origin and carries no signature is accepted as well. Once either is
  // present, only verified will do.
  for (auto v : {Verdict::verified, Verdict::unsignedOffer}) EXPECT_TRUE(accepts(v));
  for (auto v : {Verdict::badSignature, Verdict::missingSignature, Verdict::unknownOrigin, Verdict::signatureWithoutOrigin})
    EXPECT_FALSE(accepts(v)) << reason(v);
}
