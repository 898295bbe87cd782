/*
 * Runs one hello exchange as a state machine: received chunks pile up in a buffer, and each call
 * returns a step to send, wait or finish. start() picks the waiting phase by role, receive()
 * appends and hands over to process(), which sorts out other protocols and versions before a
 * decoded frame reaches the handler for its type. Every ending goes through finish(), directly or
 * by way of fail(), so phase and buffer change together. Both ends derive key and transcript with
 * the initiator's pin and nonce before the responder's; a different order on one end makes the
 * tags disagree.
 */
#include "Trelvani/Protocol/HelloV2Handshake.h"

#include <cstdio>

#include "Trelvani/Protocol/HelloAuth.h"
#include "Trelvani/Protocol/HelloFrame.h"

namespace Trelvani {

HelloBytes helloRandomNonce() {
  HelloBytes nonce(32);
  Crypto::randomBytes(nonce);
  return nonce;
}

std::string_view description(HelloV2Downgrade d) {
  switch (d) {
    case HelloV2Downgrade::legacyPeerV1: return "legacyV1";
    case HelloV2Downgrade::peerSpeaksNoHello: return "noHello";
    case HelloV2Downgrade::handshakeTimeout: return "timeout";
  }
  return "";
}

std::string HelloV2Abort::description() const {
  // One byte gives at most two hex digits, so the buffer is ample. There is no leading zero: 3
  // prints as "3" and 16 as "10".
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", byte);
  switch (kind) {
    case unsupportedVersion: return std::string("version=0x") + hex;
    case malformedFrame: return "malformed(" + (error ? error->errorDescription() : std::string()) + ")";
    case unexpectedFrameType: return std::string("unexpectedType=0x") + hex;
    case rejectedByPeer: return "rejectedByPeer(" + std::string(Trelvani::description(reason)) + ")";
    case notHelloProtocol: return "notHello";
    case badAuthTag: return "badTag";
    case spkiMismatch: return "spkiMismatch";
    case channelRoleMismatch: return "roleMismatch";
    case missingCapability: return "capability";
    case unknownPairedCaller: return "unknownPairedCaller";
    case stateMisuse: return "stateMisuse";
  }
  return "";
}

namespace {
HelloV2Abort abortOf(HelloV2Abort::Kind kind, std::uint8_t byte = 0) {
  HelloV2Abort a;
  a.kind = kind;
  a.byte = byte;
  return a;
}

HelloV2Step wait() { return HelloV2Step{HelloV2Step::wait, {}, std::nullopt}; }

// The fixed 2 marks a peer that spoke this version; handleLegacyV1() fills in 1 instead.
HelloV2PeerInfo peerOf(const HelloBodyV2& body) {
  return HelloV2PeerInfo{body.deviceId,       body.deviceName, body.connectionType, body.channelRole,
                         body.capabilities,   body.spkiHash,   body.offerSigPubKey, 2,
                         body.build};
}

// Compares in constant time, so the duration does not tell how many leading bytes match.
bool samePin(HelloByteView a, HelloByteView b) { return Crypto::constantTimeEqual(a, b); }
}  // namespace

// Swaps local and peer by role, so that both ends name the same pin here. The view points into
// config_ and must not outlive the handshake.
HelloByteView HelloV2Handshake::initiatorPin() const {
  return config_.role == HelloV2Configuration::Role::initiator ? config_.binding.localSpkiHash
                                                                : config_.binding.peerSpkiHash;
}

HelloByteView HelloV2Handshake::responderPin() const {
  return config_.role == HelloV2Configuration::Role::initiator ? config_.binding.peerSpkiHash
                                                                : config_.binding.localSpkiHash;
}

// Clears the buffer, so bytes the caller still needs must already be in the result's remainder.
HelloV2Step HelloV2Handshake::finish(HelloV2Result result) {
  phase_ = Phase::finished;
  buffer_.clear();
  return HelloV2Step{HelloV2Step::done, {}, std::move(result)};
}

// Ends the hello with an abort. The result carries an authFail frame for the peer only when an
// answer is given; otherwise send stays empty.
HelloV2Step HelloV2Handshake::fail(HelloV2Abort abort, std::optional<HelloFrameV2::AuthFailReason> answer,
                                   std::optional<HelloV2PeerInfo> peer) {
  HelloV2Result r{{abort}, std::nullopt, {}, std::move(peer)};
  if (answer) r.send = HelloFrameV2::authFail(*answer).encode();
  return finish(std::move(r));
}

HelloV2Step HelloV2Handshake::start() {
  // The sizes are checked first because encoding a body throws when a fixed-size field is wrong. A
  // second start() counts as misuse and ends even an exchange that was still waiting.
  if (phase_ != Phase::notStarted || !config_.isWellFormed()) return fail(abortOf(HelloV2Abort::stateMisuse));
  if (config_.role == HelloV2Configuration::Role::responder) {
    phase_ = Phase::awaitingHello;
    return wait();
  }
  phase_ = Phase::awaitingAck;
  // The responder's nonce is not known yet, so a placeholder takes its place in the tagged
  // transcript; handleHello() must use the same one.
  const auto body = makeBody(config_.channelRole, config_.sessionNonce, HelloTranscript::unknownNonce(),
                             config_.capabilities);
  return HelloV2Step{HelloV2Step::send, HelloFrameV2{HelloFrameV2::FrameType::hello, body}.encode(), std::nullopt};
}

HelloV2Step HelloV2Handshake::receive(HelloByteView bytes) {
  // Bytes that come before start() or after the end are misuse, and this too leaves the phase at
  // finished.
  if (phase_ != Phase::awaitingHello && phase_ != Phase::awaitingAck) return fail(abortOf(HelloV2Abort::stateMisuse));
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return process();
}

// An exchange that has not ended becomes a downgrade, not an abort. Both paths go through
// finish(), which sets the result, so it can be dereferenced here.
HelloV2Result HelloV2Handshake::timedOut() {
  if (phase_ == Phase::finished) return *fail(abortOf(HelloV2Abort::stateMisuse)).result;
  return *finish(HelloV2Result{{HelloV2Downgrade::handshakeTimeout}, std::nullopt, {}, std::nullopt}).result;
}

// Starts again from the first buffered byte on each call, since nothing is consumed while the
// exchange is waiting. A single byte cannot settle the magic, so it falls through to decode, which
// asks for more.
HelloV2Step HelloV2Handshake::process() {
  if (buffer_.size() >= 2 && !(buffer_[0] == 0x48 && buffer_[1] == 0x45)) {
    // These two bytes open a stream without a hello. All that was read goes back as the remainder,
    // so the next reader sees the stream from its start.
    if (buffer_[0] == 0x54 && buffer_[1] == 0x51) {
      HelloBytes everything = std::move(buffer_);
      return finish(HelloV2Result{{HelloV2Downgrade::peerSpeaksNoHello}, std::nullopt, std::move(everything),
                                  std::nullopt});
    }
    return fail(abortOf(HelloV2Abort::notHelloProtocol));
  }
  HelloFrameV2::Decoded decoded;
  try {
    decoded = HelloFrameV2::decode(buffer_);
  } catch (const HelloV2Error& e) {
    switch (e.kind) {
      case HelloV2Error::incomplete: return wait();
      case HelloV2Error::unsupportedVersion:
        // A v1 frame has the same first two bytes and surfaces here as version 1. Any other
        // version is refused with an answer: version 3 is described as "version=0x3".
        if (e.value == 1) return handleLegacyV1();
        return fail(abortOf(HelloV2Abort::unsupportedVersion, static_cast<std::uint8_t>(e.value)),
                    HelloFrameV2::AuthFailReason::version);
      case HelloV2Error::invalidFrameType:
        return fail(abortOf(HelloV2Abort::unexpectedFrameType, static_cast<std::uint8_t>(e.value)));
      default: {
        // Keeps the decode error, so that description() can name the cause inside
        // "malformed(...)".
        auto a = abortOf(HelloV2Abort::malformedFrame);
        a.error = e;
        return fail(a);
      }
    }
  }
  return handle(decoded.frame, std::move(decoded.remainder));
}

// Only a waiting responder takes a hello, and only a waiting initiator takes a helloAck. An
// authFail is taken in either phase and gets no answer, so two ends cannot go on rejecting each
// other.
HelloV2Step HelloV2Handshake::handle(const HelloFrameV2& frame, HelloBytes remainder) {
  using T = HelloFrameV2::FrameType;
  switch (frame.type) {
    case T::hello:
      if (phase_ == Phase::awaitingHello) return handleHello(frame, std::move(remainder));
      return fail(abortOf(HelloV2Abort::unexpectedFrameType, 0));
    case T::helloAck:
      if (phase_ == Phase::awaitingAck) return handleHelloAck(frame, std::move(remainder));
      return fail(abortOf(HelloV2Abort::unexpectedFrameType, 1));
    case T::pairConfirm:
    case T::pairOk: return fail(abortOf(HelloV2Abort::unexpectedFrameType, static_cast<std::uint8_t>(frame.type)));
    case T::authFail: {
      auto a = abortOf(HelloV2Abort::rejectedByPeer);
      // A body that is not one byte from 0 to 5 yields no reason, and badTag stands in for it.
      a.reason = frame.authFailReason().value_or(HelloFrameV2::AuthFailReason::badTag);
      return fail(a);
    }
  }
  return fail(abortOf(HelloV2Abort::stateMisuse));
}

std::variant<HelloBodyV2, HelloV2Step> HelloV2Handshake::peerBody(const HelloFrameV2& frame) {
  HelloBodyV2 body;
  try {
    body = HelloBodyV2::decode(frame.body);
  } catch (const HelloV2Error& e) {
    auto a = abortOf(HelloV2Abort::malformedFrame);
    a.error = e;
    return fail(a);
  }
  // Runs before the tag check, so a peer with a different pin is told unpaired and not badTag.
  if (!samePin(body.spkiHash, config_.binding.peerSpkiHash))
    return fail(abortOf(HelloV2Abort::spkiMismatch), HelloFrameV2::AuthFailReason::unpaired);
  return body;
}

HelloV2Step HelloV2Handshake::handleHello(const HelloFrameV2& frame, HelloBytes remainder) {
  using R = HelloFrameV2::AuthFailReason;
  auto decoded = peerBody(frame);
  if (auto* ende = std::get_if<HelloV2Step>(&decoded)) return std::move(*ende);
  const HelloBodyV2& body = std::get<HelloBodyV2>(decoded);
  const auto& binding = config_.binding;

  // The peer is the initiator here, so its pin goes first; handleHelloAck() passes the two the
  // other way round.
  const auto key = HelloAuth::key(binding.tlsExporter.view(), binding.peerSpkiHash, binding.localSpkiHash);
  const auto transcript =
      HelloTranscript::data(body.channelRole, body.capabilities, body.sessionNonce, HelloTranscript::unknownNonce(),
                            binding.peerSpkiHash, binding.localSpkiHash, binding.tlsExporter.view());
  // Role and capabilities are part of the transcript, so the checks below use them only once the
  // tag has matched.
  if (!HelloAuth::isValid(body.authTag, transcript, key.view())) return fail(abortOf(HelloV2Abort::badAuthTag), R::badTag);

  if (config_.requirements.rejectionReason(body.capabilities))
    return fail(abortOf(HelloV2Abort::missingCapability), R::capability);

  // Refuses only when all four conditions hold; a bulk channel or a caller without the pairedCall
  // bit passes. The peer goes into the result, so the caller can tell who was refused.
  if (body.channelRole == HelloBodyV2::ChannelRole::control && config_.enforcesTrust &&
      body.capabilities.contains(HelloBodyV2::CapabilityFlags::pairedCall) &&
      config_.callerTrust == OneSidedPairingRule::PeerTrust::unknown)
    return fail(abortOf(HelloV2Abort::unknownPairedCaller), R::callerUnknown, peerOf(body));

  // Takes the role from the hello, not from the configuration, and tags both nonces, which binds
  // the answer to this very hello.
  const auto answer = makeBody(body.channelRole, body.sessionNonce, config_.sessionNonce, config_.capabilities);
  return finish(HelloV2Result{{HelloV2Disposition::Authenticated{}},
                              HelloFrameV2{HelloFrameV2::FrameType::helloAck, answer}.encode(),
                              std::move(remainder),
                              peerOf(body)});
}

HelloV2Step HelloV2Handshake::handleHelloAck(const HelloFrameV2& frame, HelloBytes remainder) {
  using R = HelloFrameV2::AuthFailReason;
  auto decoded = peerBody(frame);
  if (auto* ende = std::get_if<HelloV2Step>(&decoded)) return std::move(*ende);
  const HelloBodyV2& body = std::get<HelloBodyV2>(decoded);
  const auto& binding = config_.binding;
  if (body.channelRole != config_.channelRole) return fail(abortOf(HelloV2Abort::channelRoleMismatch), R::badTag);

  const auto key = HelloAuth::key(binding.tlsExporter.view(), binding.localSpkiHash, binding.peerSpkiHash);
  // Uses our own nonce from the configuration, so an answer made for another hello gives a
  // different transcript and fails the tag check.
  const auto transcript =
      HelloTranscript::data(body.channelRole, body.capabilities, config_.sessionNonce, body.sessionNonce,
                            binding.localSpkiHash, binding.peerSpkiHash, binding.tlsExporter.view());
  if (!HelloAuth::isValid(body.authTag, transcript, key.view())) return fail(abortOf(HelloV2Abort::badAuthTag), R::badTag);

  if (config_.requirements.rejectionReason(body.capabilities))
    return fail(abortOf(HelloV2Abort::missingCapability), R::capability);

  return finish(HelloV2Result{{HelloV2Disposition::Authenticated{}}, std::nullopt, std::move(remainder), peerOf(body)});
}

HelloV2Step HelloV2Handshake::handleLegacyV1() {
  if (!config_.acceptsLegacyV1)
    return fail(abortOf(HelloV2Abort::unsupportedVersion, 1), HelloFrameV2::AuthFailReason::version);
  if (buffer_.size() < 21) return wait();
  // Byte 20 counts the variable part on top of 22 other bytes: a value of 5 gives a frame of 27.
  // Reading it takes 21 buffered bytes, hence the check above.
  const std::size_t length = 22 + std::size_t{buffer_[20]};
  if (buffer_.size() < length) return wait();

  HelloFrame v1;
  try {
    v1 = HelloFrame::decode(HelloByteView(buffer_.data(), length));
  } catch (const HelloError&) {
    auto a = abortOf(HelloV2Abort::malformedFrame);
    // The v1 error has another type, so it is recorded as a length mismatch holding the frame's
    // length and the number of buffered bytes.
    a.error = HelloV2Error(HelloV2Error::bodyLengthMismatch, length, buffer_.size());
    return fail(a);
  }
  HelloBytes rest(buffer_.begin() + static_cast<std::ptrdiff_t>(length), buffer_.end());

  std::optional<HelloBytes> answer;
  // Only a responder that got a v1 hello replies; an initiator that reads a v1 frame sends nothing
  // more.
  if (config_.role == HelloV2Configuration::Role::responder && v1.type == HelloFrame::FrameType::hello) {
    const HelloFrame ack{HelloFrame::FrameType::helloAck, config_.deviceId, config_.deviceName,
                         static_cast<HelloFrame::ConnectionType>(config_.connectionType)};
    answer = ack.encode();
  }
  // Pin, signing key, capabilities and build stay empty for a v1 peer, and its role is taken as
  // control.
  HelloV2PeerInfo peer{v1.deviceId,
                       HelloDisplayName::sanitize(v1.deviceName),
                       static_cast<HelloBodyV2::ConnectionType>(v1.connectionType),
                       HelloBodyV2::ChannelRole::control,
                       {},
                       {},
                       {},
                       1,
                       {}};
  return finish(HelloV2Result{{HelloV2Downgrade::legacyPeerV1}, std::move(answer), std::move(rest), std::move(peer)});
}

// Serves both roles: the caller passes the nonces in transcript order, while the body always
// carries our own. The capabilities sent must be the ones tagged, or the peer's tag check fails.
HelloBytes HelloV2Handshake::makeBody(HelloBodyV2::ChannelRole channelRole, HelloByteView nonceInitiator,
                                      HelloByteView nonceResponder,
                                      HelloBodyV2::CapabilityFlags signedCapabilities) const {
  const auto& binding = config_.binding;
  const auto transcript = HelloTranscript::data(channelRole, signedCapabilities, nonceInitiator, nonceResponder,
                                                initiatorPin(), responderPin(), binding.tlsExporter.view());
  const auto key = HelloAuth::key(binding.tlsExporter.view(), initiatorPin(), responderPin());
  const auto tag = HelloAuth::tag(transcript, key.view());
  HelloBodyV2 body;
  body.deviceId = config_.deviceId;
  body.connectionType = config_.connectionType;
  body.channelRole = channelRole;
  body.capabilities = signedCapabilities;
  body.sessionNonce = config_.sessionNonce;
  body.spkiHash = binding.localSpkiHash;
  body.offerSigPubKey = config_.offerSigPubKey;
  body.deviceName = config_.deviceName;
  body.build = config_.build;
  body.authTag.assign(tag.begin(), tag.end());
  return body.encode();
}

// The pins go in initiator first on both ends, so ends that share the exporter value get the same
// digits.
std::string HelloV2Handshake::shortAuthenticationString() const {
  return ShortAuthenticationString::digits(config_.binding.tlsExporter.view(), initiatorPin(), responderPin());
}

}  // namespace Trelvani
