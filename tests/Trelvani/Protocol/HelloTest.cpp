/*
 * Pins the byte layouts of both hello versions, the cleaning of displayed names and the values
 * derived from the TLS exporter. Most tests encode a good record, alter single bytes at fixed
 * offsets and compare the whole error, arguments included, with the one expected. The offsets hold
 * only for the name and build lengths of the record they were taken from. The authentication test
 * compares a code and a tag with known answers, then shows that altering any transcript byte
 * spoils the tag.
 */
#include <gtest/gtest.h>

#include "Trelvani/Protocol/HelloAuth.h"
#include "Trelvani/Protocol/HelloFrame.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

namespace {
// Gives nothing when f returns normally, so a missing refusal fails the comparison. Exceptions of
// other types pass through and fail the test.
std::optional<HelloV2Error> helloError(const std::function<void()>& f) {
  try {
    f();
  } catch (const HelloV2Error& e) {
    return e;
  }
  return std::nullopt;
}

// Each byte field has its own filler value, so two fields swapped by encode or decode would break
// the round trip. With empty name and build the body is 182 bytes: 148 up to the name length, two
// length bytes and a tag of 32.
HelloBodyV2 body(std::string name = "Mac", std::string build = "") {
  HelloBodyV2 b;
  b.deviceId = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
  b.connectionType = HelloBodyV2::ConnectionType::awdl;
  b.channelRole = HelloBodyV2::ChannelRole::bulk;
  b.capabilities.rawValue = 0x09;
  b.sessionNonce = Bytes(32, 1);
  b.spkiHash = Bytes(32, 2);
  b.offerSigPubKey = Bytes(65, 3);
  b.deviceName = std::move(name);
  b.build = std::move(build);
  b.authTag = Bytes(32, 4);
  return b;
}

// Counting bytes instead of one repeated value make the derived results depend on byte order too.
Bytes exporter() {
  Bytes e(32);
  for (int i = 0; i < 32; ++i) e[i] = static_cast<std::uint8_t>(i);
  return e;
}
}  // namespace

TEST(HelloFrameV2, FrameCodec) {
  const HelloFrameV2 f{HelloFrameV2::FrameType::helloAck, bytes({1, 2, 3})};
  const Bytes wire = f.encode();
  // Two magic bytes, version, frame type, body length with the high byte first, then the body.
  EXPECT_EQ(wire, bytes({0x48, 0x45, 2, 1, 0, 3, 1, 2, 3}));
  const auto d = HelloFrameV2::decode(concat(wire, bytes({0x54, 0x51})));
  EXPECT_EQ(d.frame, f);
  // Bytes behind the frame belong to whatever follows in the stream and must be handed back
  // unchanged.
  EXPECT_EQ(d.remainder, bytes({0x54, 0x51}));

  struct Case {
    Bytes input;
    HelloV2Error error;
  };
  // The first input ends inside the six-byte header; the second announces three body bytes and
  // brings two. The last one announces 0x0401 = 1025 and has no body at all, yet is refused as too
  // large, not as incomplete: the limit of 1024 applies before any waiting for data.
  const Case cases[] = {
      {bytes({0x48, 0x45, 2, 0, 0}), {HelloV2Error::incomplete}},
      {bytes({0x48, 0x45, 2, 0, 0, 3, 1, 2}), {HelloV2Error::incomplete}},
      {bytes({0x48, 0x46, 2, 0, 0, 0}), {HelloV2Error::invalidMagic}},
      {bytes({0x48, 0x45, 1, 0, 0, 0}), {HelloV2Error::unsupportedVersion, 1}},
      {bytes({0x48, 0x45, 2, 5, 0, 0}), {HelloV2Error::invalidFrameType, 5}},
      {bytes({0x48, 0x45, 2, 0, 0x04, 0x01}), {HelloV2Error::bodyTooLarge, 1025}},
  };
  for (const auto& c : cases) EXPECT_EQ(helloError([&] { HelloFrameV2::decode(c.input); }), c.error) << c.error.errorDescription();
  // The arguments are expected, then actual, while the text names the actual length first.
  EXPECT_EQ(HelloV2Error(HelloV2Error::bodyLengthMismatch, 182, 181).errorDescription(),
            "Body-Länge widersprüchlich: 181, erwartet 182");
  EXPECT_EQ(HelloV2Error(HelloV2Error::invalidFrameType, 0xAB).errorDescription(), "unbekannter Frame-Typ: 0xab");

  EXPECT_EQ(HelloFrameV2::authFail(HelloFrameV2::AuthFailReason::callerUnknown).authFailReason(),
            HelloFrameV2::AuthFailReason::callerUnknown);
  // A reason needs an authFail frame with a body of exactly one known code. An empty body, two
  // bytes or the unknown code 6 give none, and neither does a hello that happens to carry one
  // byte.
  for (const auto& bad : {Bytes{}, bytes({1, 1}), bytes({6})})
    EXPECT_FALSE((HelloFrameV2{HelloFrameV2::FrameType::authFail, bad}.authFailReason()));
  EXPECT_FALSE((HelloFrameV2{HelloFrameV2::FrameType::hello, bytes({1})}.authFailReason()));
}

TEST(HelloBodyV2, RoundTripAndLayout) {
  const auto b = body("Büro-Mac", "1.2 (34)");
  const Bytes wire = b.encode();
  // The length bytes count bytes, not characters: the name has eight characters but nine bytes.
  EXPECT_EQ(wire.size(), 182u + 9u + 8u);
  EXPECT_EQ(wire[16], 2);  // awdl
  EXPECT_EQ(wire[17], 1);  // bulk
  EXPECT_EQ(wire[148], 9);
  EXPECT_EQ(HelloBodyV2::decode(wire), b);
  // Bytes after the tag are ignored.
  EXPECT_EQ(HelloBodyV2::decode(concat(wire, bytes({9, 9}))), b);
}

TEST(HelloBodyV2, NamesAreCutToWholeCharacters) {
  // Two limits apply. Encoding keeps up to 255 bytes of the name, and decoding then shortens it to
  // 64 for display.
  EXPECT_EQ(HelloBodyV2::decode(body(std::string(300, 'a')).encode()).deviceName, std::string(64, 'a'));
  EXPECT_EQ(body(std::string(300, 'a')).encode()[148], 255);
  // The 255th byte would fall inside "é".
  const auto wire = body(std::string(254, 'a') + "\xC3\xA9").encode();
  EXPECT_EQ(wire[148], 254);
  // A combining mark stays with its letter.
  EXPECT_EQ(body(std::string(253, 'a') + "e\xCC\x81").encode()[148], 253);
  // The build is limited to 32 bytes. Its length byte follows the name, so a one-letter name moves
  // it from 149 to 150.
  EXPECT_EQ(body("m", std::string(40, 'b')).encode()[150], 32);
}

TEST(HelloBodyV2, DecodeRefusals) {
  const Bytes good = body("", "").encode();  // 182 bytes, L = 0, B = 0
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    const char* name;
    Bytes input;
    HelloV2Error error;
  };
  // Offsets rely on the empty name: the build length is at 149. A build of 5 needs 182 + 5 = 187
  // bytes. A build of 33 reports 214, which is 182 plus the limit of 32, not 215.
  const Case cases[] = {
      {"180 bytes", Bytes(good.begin(), good.begin() + 180), {HelloV2Error::incomplete}},
      {"181 bytes", Bytes(good.begin(), good.begin() + 181), {HelloV2Error::bodyLengthMismatch, 182, 181}},
      {"over 1024", Bytes(1025, 0), {HelloV2Error::bodyTooLarge, 1025}},
      {"build 33", with(149, 33), {HelloV2Error::bodyLengthMismatch, 214, 182}},
      {"build 5 missing", with(149, 5), {HelloV2Error::bodyLengthMismatch, 187, 182}},
      {"connection 3", with(16, 3), {HelloV2Error::invalidConnectionType, 3}},
      {"connection 0", with(16, 0), {HelloV2Error::invalidConnectionType, 0}},
      {"channel 2", with(17, 2), {HelloV2Error::invalidChannelRole, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(helloError([&] { HelloBodyV2::decode(c.input); }), c.error) << c.name;

  Bytes badName = body("ab").encode();
  // The name starts at 149, so its first letter becomes a lead byte followed by 'b', which is no
  // continuation. Below, with no name, the build starts at 150, and 0xFF never occurs in UTF-8.
  badName[149] = 0xC3;
  EXPECT_EQ(helloError([&] { HelloBodyV2::decode(badName); }), HelloV2Error(HelloV2Error::invalidUTF8));
  Bytes badBuild = body("", "ab").encode();
  badBuild[150] = 0xFF;
  EXPECT_EQ(helloError([&] { HelloBodyV2::decode(badBuild); }), HelloV2Error(HelloV2Error::invalidUTF8));
}

// Control and direction characters are removed, not replaced, so a name cannot reorder the text
// around it. A letter with a separate accent is joined into one character: "e" and U+0301 become
// é. The limit is 64 unless the caller passes another.
TEST(HelloDisplayName, Cleaning) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Evil\xE2\x80\xAEgpj.exe", "Evilgpj.exe"},  // right-to-left override
      {"Tab\there", "Tabhere"},
      {"C1\xC2\x85x", "C1x"},
      {"iso\xE2\x81\xA6late", "isolate"},
      {"Cafe\xCC\x81", "Caf\xC3\xA9"},
      {std::string(70, 'n'), std::string(64, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(HelloDisplayName::sanitize(c.in), c.out) << c.in;
  EXPECT_EQ(HelloDisplayName::sanitize(std::string(40, 'b'), 32), std::string(32, 'b'));
}

TEST(HelloAuth, KnownAnswersAndEveryTranscriptByteCounts) {
  const Bytes a(32, 0x11), b(32, 0x22), nonce(32, 0x33);
  // Values computed independently from RFC 5869 and RFC 2104.
  EXPECT_EQ(ShortAuthenticationString::digits(exporter(), a, b), "482338");
  // The two pins are not interchangeable: swapping them gives another code, so both ends must pass
  // them in one agreed order.
  EXPECT_EQ(ShortAuthenticationString::digits(exporter(), b, a), "634067");
  EXPECT_EQ(ShortAuthenticationString::format(42), "000042");
  // The number is taken modulo one million and padded with zeros to six digits.
  EXPECT_EQ(ShortAuthenticationString::format(1'000'042), "000042");

  const auto transcript = HelloTranscript::data(HelloBodyV2::ChannelRole::control, {0x08}, nonce,
                                                HelloTranscript::unknownNonce(), a, b, exporter());
  ASSERT_EQ(transcript.size(), 170u);
  const auto key = HelloAuth::key(exporter(), a, b);
  const auto tag = HelloAuth::tag(transcript, key.view());
  EXPECT_EQ(Bytes(tag.begin(), tag.end()),
            bytes({0x6e, 0xa7, 0xa0, 0x53, 0x55, 0xcf, 0xe9, 0x24, 0xb5, 0x44, 0x26, 0x9d, 0xc8, 0xf7, 0x75, 0xdd,
                   0xcd, 0x90, 0xbe, 0xf0, 0xef, 0x56, 0x28, 0xbd, 0x0c, 0x91, 0x60, 0x09, 0x22, 0x9d, 0x55, 0xb2}));
  EXPECT_TRUE(HelloAuth::isValid(tag, transcript, key.view()));
  // Flipping the lowest bit of each position in turn proves that no part of the transcript is left
  // out of the tag.
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    Bytes changed = transcript;
    changed[i] ^= 0x01;
    EXPECT_FALSE(HelloAuth::isValid(tag, changed, key.view())) << "byte " << i;
  }
  // A tag cut to 31 bytes must fail even though every byte left in it is right.
  EXPECT_FALSE(HelloAuth::isValid(Bytes(tag.begin(), tag.end() - 1), transcript, key.view()));
}

TEST(HelloFrameV1, Codec) {
  const HelloFrame f{HelloFrame::FrameType::helloAck, *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF"), "pc",
                     HelloFrame::ConnectionType::awdl};
  const Bytes wire = f.encode();
  // 2 magic, version, type, 16 for the id, a length byte at 20, two name bytes and the connection
  // type at 23.
  EXPECT_EQ(wire.size(), 24u);
  EXPECT_EQ(HelloFrame::decode(wire), f);
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = wire;
    b[at] = v;
    return b;
  };
  struct Case {
    Bytes input;
    HelloError error;
  };
  // The second input has a name length of 0 but lacks the connection byte, so it is one byte
  // short. Writing 0xC3 at 21 leaves 'c' where a continuation byte is needed.
  const Case cases[] = {
      {Bytes(wire.begin(), wire.begin() + 20), {HelloError::invalidFrameSize}},
      {concat(Bytes(wire.begin(), wire.begin() + 20), Bytes{0}), {HelloError::invalidFrameSize}},
      {with(0, 0), {HelloError::invalidMagic}},
      {with(2, 2), {HelloError::unsupportedVersion, 2}},
      {with(3, 2), {HelloError::invalidFrameType, 2}},
      {with(23, 3), {HelloError::invalidConnectionType, 3}},
      {with(21, 0xC3), {HelloError::invalidUTF8}},
  };
  for (const auto& c : cases) {
    try {
      HelloFrame::decode(c.input);
      // Reached only if decode accepts the input; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << c.error.errorDescription();
    } catch (const HelloError& e) {
      EXPECT_EQ(e, c.error) << c.error.errorDescription();
    }
  }
  HelloFrame longName = f;
  longName.deviceName = std::string(300, 'x');
  EXPECT_EQ(longName.encode()[20], 255);
  longName.deviceName = std::string(254, 'x') + "\xC3\xA9";
  // Unlike version 2, decoding here does not shorten the name to 64.
  EXPECT_EQ(HelloFrame::decode(longName.encode()).deviceName, std::string(254, 'x'));
  EXPECT_EQ(HelloError(HelloError::invalidFrameType, 0x1F).errorDescription(), "Invalid frame type: 0x1f");
}
