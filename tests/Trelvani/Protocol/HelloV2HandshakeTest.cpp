/*
 * Runs the hello handshake without a network by handing the bytes of one side to the other. An
 * initiator's start yields a hello to send; a responder's start only waits. Each receive then
 * returns wait until enough bytes have arrived, and done with a result: a disposition
 * (authenticated, downgrade or disconnect), perhaps the peer, perhaps bytes to send, and the
 * unread remainder. start must come first and only once. Most cases begin with a valid pair of
 * configurations and change one thing.
 */
#include <gtest/gtest.h>

#include "Trelvani/Protocol/HelloFrame.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;
using Caps = HelloBodyV2::CapabilityFlags;
using Reason = HelloFrameV2::AuthFailReason;
using Role = HelloV2Configuration::Role;

namespace {
// One value per side, so a mix-up of local and peer pin cannot go unnoticed.
const Bytes kHostPin(32, 0xAA), kClientPin(32, 0xCC);

// Both ends get the same exporter, as the two ends of one TLS connection would; otherwise their
// tags could not match.
Bytes exporter() { return Bytes(32, 0x5E); }

// The pins are seen from the side being configured: one side's local pin is the other side's peer
// pin. host and client pass them crosswise for that reason.
HelloV2Configuration config(Role role, Bytes localPin, Bytes peerPin, std::uint8_t caps = Caps::udpAEAD) {
  HelloV2Configuration c;
  c.role = role;
  c.deviceId = UUID::random();
  c.deviceName = role == Role::initiator ? "Mac" : "PC";
  c.capabilities = {caps};
  c.offerSigPubKey = Bytes(65, 4);
  c.binding = HelloV2ChannelBinding{Crypto::SecretBytes(exporter()), std::move(localPin), std::move(peerPin)};
  c.build = "7";
  return c;
}

HelloV2Configuration host(std::uint8_t caps = Caps::udpAEAD) { return config(Role::initiator, kHostPin, kClientPin, caps); }

// The strict responder: no version 1, trust enforced, caller known. Tests loosen single settings
// from here, while the downgrade test calls config directly because it needs version 1 accepted.
HelloV2Configuration client() {
  auto c = config(Role::responder, kClientPin, kHostPin);
  c.acceptsLegacyV1 = false;
  c.enforcesTrust = true;
  c.callerTrust = OneSidedPairingRule::PeerTrust::known;
  return c;
}

// The hello frame a host with this configuration sends.
Bytes helloFrom(HelloV2Configuration c) {
  HelloV2Handshake h(std::move(c));
  const auto step = h.start();
  EXPECT_EQ(step.kind, HelloV2Step::send);
  return step.bytes;
}

// Meant for input that settles the handshake in one receive. The empty fallback result lets a
// wrong step show as failed expectations and not as access to an empty optional.
HelloV2Result respond(HelloV2Configuration responder, const Bytes& input) {
  HelloV2Handshake h(std::move(responder));
  EXPECT_EQ(h.start().kind, HelloV2Step::wait);
  auto step = h.receive(input);
  EXPECT_EQ(step.kind, HelloV2Step::done);
  EXPECT_TRUE(h.isFinished());
  return step.result.value_or(HelloV2Result{});
}

// Takes the bytes by value, so one shared hello can serve many altered copies.
Bytes withByte(Bytes b, std::size_t at, std::uint8_t v) {
  b[at] = v;
  return b;
}

// Body offsets are added to this: 16 connection type, 17 channel role, 18 capabilities, 19 the
// first nonce byte. Offsets without it address the frame header: 2 version, 3 frame type.
constexpr std::size_t kBody = HelloFrameV2::headerSize;
}  // namespace

TEST(HelloV2Handshake, BothRolesAuthenticateAndAgreeOnTheCode) {
  HelloV2Handshake initiator(host(Caps::udpAEAD | Caps::bulk));
  HelloV2Handshake responder(client());
  // The code depends on the binding alone, so both sides can show it before a single byte is
  // exchanged.
  EXPECT_EQ(initiator.shortAuthenticationString(), responder.shortAuthenticationString());
  EXPECT_EQ(initiator.shortAuthenticationString().size(), 6u);

  const auto hello = initiator.start();
  ASSERT_EQ(hello.kind, HelloV2Step::send);
  ASSERT_EQ(responder.start().kind, HelloV2Step::wait);
  const Bytes packet = bytes({0x54, 0x51, 3, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // A packet that arrives in the same read as the hello must come back whole as the remainder, or
  // the first data after the handshake would be lost.
  const auto answered = responder.receive(concat(hello.bytes, packet));
  ASSERT_EQ(answered.kind, HelloV2Step::done);
  const auto& r = *answered.result;
  EXPECT_TRUE(r.disposition.isAuthenticated());
  EXPECT_EQ(r.remainder, packet);
  ASSERT_TRUE(r.peer && r.send);
  EXPECT_EQ(r.peer->deviceName, "Mac");
  EXPECT_EQ(r.peer->build, "7");
  EXPECT_EQ(r.peer->spkiHash, kHostPin);
  EXPECT_EQ(r.peer->protocolVersion, 2);
  // The responder reports what the initiator offered, not what both have in common: bulk stays set
  // although the responder does not offer it.
  EXPECT_EQ(r.peer->capabilities.rawValue, Caps::udpAEAD | Caps::bulk);

  const auto acked = initiator.receive(*r.send);
  ASSERT_EQ(acked.kind, HelloV2Step::done);
  EXPECT_TRUE(acked.result->disposition.isAuthenticated());
  // The exchange ends with the ack, so the initiator has nothing left to send.
  EXPECT_FALSE(acked.result->send);
  EXPECT_EQ(acked.result->peer->deviceName, "PC");
  EXPECT_EQ(acked.result->peer->capabilities.rawValue, Caps::udpAEAD);
}

TEST(HelloV2Handshake, HelloInSingleByteChunks) {
  const Bytes hello = helloFrom(host());
  HelloV2Handshake h(client());
  h.start();
  // Stops one byte before the end. Every prefix has to give wait, including those that end inside
  // the header, and only the final byte settles the handshake.
  for (std::size_t i = 0; i + 1 < hello.size(); ++i) ASSERT_EQ(h.receive(Bytes{hello[i]}).kind, HelloV2Step::wait) << i;
  const auto last = h.receive(Bytes{hello.back()});
  ASSERT_EQ(last.kind, HelloV2Step::done);
  EXPECT_TRUE(last.result->disposition.isAuthenticated());
}

// Each case gives the abort kind, the reason sent back, if there is one, and the text of the
// abort. Wrong pin, tag, capability, caller or version is answered with an authFail frame.
// Foreign, malformed or unexpected frames, and the peer's own authFail, end without an answer.
TEST(HelloV2Handshake, ResponderRefusesEveryInvalidHello) {
  auto unknownCaller = client();
  unknownCaller.callerTrust = OneSidedPairingRule::PeerTrust::unknown;
  auto legacyOff = client();
  const Bytes hello = helloFrom(host());
  HelloFrame v1{HelloFrame::FrameType::hello, UUID::random(), "old", HelloFrame::ConnectionType::lan};

  struct Case {
    const char* name;
    HelloV2Configuration responder;
    Bytes input;
    HelloV2Abort::Kind abort;
    std::optional<Reason> answer;
    std::string word;
  };
  // Altered bytes fail on the tag since nothing is tagged again afterwards, whereas host(0) tags
  // its missing capability correctly and so reaches the capability check. The body with connection
  // type 3 fails earlier still, while being decoded, and reports malformedFrame.
  const Case cases[] = {
      {"pin not the TLS peer's", client(), helloFrom(config(Role::initiator, Bytes(32, 0xBB), kClientPin)),
       HelloV2Abort::spkiMismatch, Reason::unpaired, "spkiMismatch"},
      {"capability byte changed after tagging", client(), withByte(hello, kBody + 18, Caps::udpAEAD | Caps::bulk),
       HelloV2Abort::badAuthTag, Reason::badTag, "badTag"},
      {"nonce changed", client(), withByte(hello, kBody + 19, hello[kBody + 19] ^ 1), HelloV2Abort::badAuthTag,
       Reason::badTag, "badTag"},
      {"other exporter", client(),
       [] {
         // The pins stay correct and only the exporter differs, so the refusal has to come from
         // the tag and not from the pin comparison.
         auto c = host();
         c.binding.tlsExporter = Crypto::SecretBytes(Bytes(32, 0x01));
         return helloFrom(std::move(c));
       }(),
       HelloV2Abort::badAuthTag, Reason::badTag, "badTag"},
      {"no udpAEAD", client(), helloFrom(host(0)), HelloV2Abort::missingCapability, Reason::capability, "capability"},
      {"paired call from unknown pin", unknownCaller, helloFrom(host(Caps::udpAEAD | Caps::pairedCall)),
       HelloV2Abort::unknownPairedCaller, Reason::callerUnknown, "unknownPairedCaller"},
      {"version 3", client(), withByte(hello, 2, 3), HelloV2Abort::unsupportedVersion, Reason::version, "version=0x3"},
      {"version 1, legacy off", legacyOff, v1.encode(), HelloV2Abort::unsupportedVersion, Reason::version,
       "version=0x1"},
      {"neither HE nor TQ", client(), bytes({'G', 'E', 'T', ' '}), HelloV2Abort::notHelloProtocol, std::nullopt,
       "notHello"},
      {"frame type 5", client(), withByte(hello, 3, 5), HelloV2Abort::unexpectedFrameType, std::nullopt,
       "unexpectedType=0x5"},
      {"pairConfirm", client(), HelloFrameV2{HelloFrameV2::FrameType::pairConfirm, {}}.encode(),
       HelloV2Abort::unexpectedFrameType, std::nullopt, "unexpectedType=0x2"},
      {"helloAck to a responder", client(), withByte(hello, 3, 1), HelloV2Abort::unexpectedFrameType, std::nullopt,
       "unexpectedType=0x1"},
      {"peer's authFail 9", client(), HelloFrameV2{HelloFrameV2::FrameType::authFail, {9}}.encode(),
       HelloV2Abort::rejectedByPeer, std::nullopt, "rejectedByPeer(badTag)"},
      {"body with bluetooth", client(), withByte(hello, kBody + 16, 3), HelloV2Abort::malformedFrame, std::nullopt,
       "malformed(unbekannter Verbindungstyp: 0x3)"},
      {"body too large", client(), bytes({0x48, 0x45, 2, 0, 0x04, 0x01}), HelloV2Abort::malformedFrame, std::nullopt,
       "malformed(Body 1025 > 1024 Byte)"},
  };
  for (const auto& c : cases) {
    const auto r = respond(c.responder, c.input);
    const auto* abort = r.disposition.disconnect();
    ASSERT_TRUE(abort) << c.name;
    EXPECT_EQ(abort->kind, c.abort) << c.name;
    EXPECT_EQ(abort->description(), c.word) << c.name;
    if (c.answer) {
      ASSERT_TRUE(r.send) << c.name;
      // Decodes the reply as the peer would, so the reason is checked in its wire form.
      EXPECT_EQ(HelloFrameV2::decode(*r.send).frame.authFailReason(), c.answer) << c.name;
    } else {
      EXPECT_FALSE(r.send) << c.name;
    }
    EXPECT_TRUE(r.remainder.empty()) << c.name;
    // Only the refusal of an unknown paired caller says who called; the others expose no peer.
    EXPECT_EQ(r.peer.has_value(), c.abort == HelloV2Abort::unknownPairedCaller) << c.name;
  }
  // The same caller without the paired-call claim is welcome.
  EXPECT_TRUE(respond(unknownCaller, helloFrom(host())).disposition.isAuthenticated());
}

// A downgrade is no failure: the connection goes on without version 2. Whatever was read but not
// used as a hello must therefore be returned, here the complete packet.
TEST(HelloV2Handshake, DowngradesKeepTheStream) {
  const Bytes packet = bytes({0x54, 0x51, 3, 0x01, 0, 0});
  const auto noHello = respond(client(), packet);
  ASSERT_TRUE(noHello.disposition.downgrade());
  EXPECT_EQ(*noHello.disposition.downgrade(), HelloV2Downgrade::peerSpeaksNoHello);
  EXPECT_EQ(noHello.remainder, packet);

  HelloV2Handshake oneByte(client());
  oneByte.start();
  // One byte cannot tell a packet from a hello, as each is recognised by its first two, so the
  // handshake waits.
  EXPECT_EQ(oneByte.receive(bytes({0x54})).kind, HelloV2Step::wait);

  // A host that accepts version 1 answers a version-1 hello in kind.
  auto legacy = config(Role::responder, kClientPin, kHostPin);
  const HelloFrame v1{HelloFrame::FrameType::hello, UUID::random(), "Old\tMac", HelloFrame::ConnectionType::awdl};
  HelloV2Handshake h(legacy);
  h.start();
  const Bytes wire = v1.encode();
  // Twenty bytes end just before the name length, so the frame's full size is not yet known.
  EXPECT_EQ(h.receive(Bytes(wire.begin(), wire.begin() + 20)).kind, HelloV2Step::wait);
  const auto step = h.receive(concat(Bytes(wire.begin() + 20, wire.end()), packet));
  ASSERT_EQ(step.kind, HelloV2Step::done);
  const auto& r = *step.result;
  EXPECT_EQ(*r.disposition.downgrade(), HelloV2Downgrade::legacyPeerV1);
  EXPECT_EQ(r.remainder, packet);
  // The peer's name is cleaned here as well, which removes the tab.
  EXPECT_EQ(r.peer->deviceName, "OldMac");
  EXPECT_EQ(r.peer->protocolVersion, 1);
  EXPECT_EQ(r.peer->connectionType, HelloBodyV2::ConnectionType::awdl);
  ASSERT_TRUE(r.send);
  const auto answer = HelloFrame::decode(*r.send);
  // The answer is a version 1 frame too, which such a peer can read, and carries the responder's
  // own name.
  EXPECT_EQ(answer.type, HelloFrame::FrameType::helloAck);
  EXPECT_EQ(answer.deviceName, "PC");
}

TEST(HelloV2Handshake, MisuseAndTimeout) {
  // Calls out of order do not throw; they return a finished step with a disconnect of kind
  // stateMisuse.
  const auto misuse = [](const HelloV2Step& s) {
    return s.kind == HelloV2Step::done && s.result->disposition.disconnect() &&
           s.result->disposition.disconnect()->kind == HelloV2Abort::stateMisuse;
  };
  HelloV2Handshake early(client());
  EXPECT_TRUE(misuse(early.receive(bytes({0x48}))));
  // The first mistake ends the handshake, so a start that would otherwise be correct is refused as
  // well.
  EXPECT_TRUE(misuse(early.start()));

  HelloV2Handshake twice(client());
  twice.start();
  EXPECT_TRUE(misuse(twice.start()));

  auto broken = client();
  // The key must have 65 bytes. The constructor accepts the wrong length, and start reports it.
  broken.offerSigPubKey.resize(64);
  HelloV2Handshake badConfig(broken);
  EXPECT_TRUE(misuse(badConfig.start()));

  HelloV2Handshake slow(client());
  slow.start();
  // Three bytes of a version 2 header keep the handshake waiting. The timeout then gives a
  // downgrade with an empty remainder, because a begun hello is not data for the next protocol. A
  // second timeout gives a disconnect, and a later receive counts as misuse.
  slow.receive(bytes({0x48, 0x45, 2}));
  const auto timeout = slow.timedOut();
  EXPECT_EQ(*timeout.disposition.downgrade(), HelloV2Downgrade::handshakeTimeout);
  EXPECT_TRUE(timeout.remainder.empty());
  EXPECT_TRUE(slow.timedOut().disposition.disconnect());
  EXPECT_TRUE(misuse(slow.receive(bytes({0}))));
}

TEST(HelloV2Handshake, InitiatorChecksTheAnswer) {
  // Starts the initiator itself, so callers must pass one that has not been started. It reads the
  // reply without checking and needs a responder that sends one.
  const auto answerFor = [](HelloV2Configuration responder, HelloV2Handshake& initiator) {
    HelloV2Handshake r(std::move(responder));
    r.start();
    return *r.receive(initiator.start().bytes).result->send;
  };
  {
    // An answer for another channel role.
    auto c = host();
    c.channelRole = HelloBodyV2::ChannelRole::bulk;
    HelloV2Handshake initiator(c);
    HelloV2Handshake responder(client());
    responder.start();
    Bytes ack = *responder.receive(initiator.start().bytes).result->send;
    // Replaces the bulk role, 1, by 0 after the ack was tagged. The tag is now wrong too, yet the
    // result is channelRoleMismatch, so the role is compared before the tag. The peer is told only
    // badTag.
    ack = withByte(ack, kBody + 17, 0);
    const auto r = initiator.receive(ack).result;
    EXPECT_EQ(r->disposition.disconnect()->kind, HelloV2Abort::channelRoleMismatch);
    EXPECT_EQ(HelloFrameV2::decode(*r->send).frame.authFailReason(), Reason::badTag);
  }
  {
    // An answer without the required capability.
    HelloV2Handshake initiator(host());
    auto responder = client();
    // The responder still answers although it lacks the capability itself; here the refusal is
    // left to the initiator.
    responder.capabilities = {};
    // The argument is evaluated before receive runs, so the initiator has been started by the time
    // the answer reaches it.
    const auto r = initiator.receive(answerFor(responder, initiator)).result;
    EXPECT_EQ(r->disposition.disconnect()->kind, HelloV2Abort::missingCapability);
  }
  {
    // A hello where an answer is due.
    HelloV2Handshake initiator(host());
    initiator.start();
    const auto r = initiator.receive(helloFrom(host())).result;
    EXPECT_EQ(r->disposition.disconnect()->description(), "unexpectedType=0x0");
  }
}
