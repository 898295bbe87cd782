#pragma once
// The hello exchange on one TLS connection, for either end, without I/O: the
// caller feeds received bytes and carries out the steps it gets back.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Protocol/OneSidedPairingRule.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

// What the TLS layer knows of the connection. Pins are 32 raw bytes.
struct HelloV2ChannelBinding {
  Crypto::SecretBytes tlsExporter;  // the 32-byte hello exporter value
  HelloBytes localSpkiHash;
  HelloBytes peerSpkiHash;

  bool isWellFormed() const {
    return !tlsExporter.empty() && localSpkiHash.size() == 32 && peerSpkiHash.size() == 32;
  }
  friend bool operator==(const HelloV2ChannelBinding&, const HelloV2ChannelBinding&) = default;
};

// 32 bytes from the secure random generator.
HelloBytes helloRandomNonce();

struct HelloV2Configuration {
  enum class Role : std::uint8_t { initiator = 0, responder = 1 };

  Role role = Role::responder;
  UUID deviceId;
  std::string deviceName;
  HelloBodyV2::ConnectionType connectionType = HelloBodyV2::ConnectionType::lan;
  HelloBodyV2::ChannelRole channelRole = HelloBodyV2::ChannelRole::control;
  HelloBodyV2::CapabilityFlags capabilities;
  HelloBytes offerSigPubKey;  // 65
  HelloV2ChannelBinding binding;
  HelloSecurityRequirements requirements = HelloSecurityRequirements::current();
  bool acceptsLegacyV1 = true;
  HelloBytes sessionNonce = helloRandomNonce();
  OneSidedPairingRule::PeerTrust callerTrust = OneSidedPairingRule::PeerTrust::known;
  bool enforcesTrust = false;
  std::string build;

  bool isWellFormed() const {
    return binding.isWellFormed() && sessionNonce.size() == 32 && offerSigPubKey.size() == 65;
  }
};

enum class HelloV2Downgrade { legacyPeerV1, peerSpeaksNoHello, handshakeTimeout };
std::string_view description(HelloV2Downgrade d);  // "legacyV1", "noHello", "timeout"

struct HelloV2Abort {
  enum Kind : std::uint8_t {
    unsupportedVersion,   // byte: the version
    malformedFrame,       // error
    unexpectedFrameType,  // byte: the frame type
    rejectedByPeer,       // reason
    notHelloProtocol,
    badAuthTag,
    spkiMismatch,
    channelRoleMismatch,
    missingCapability,
    unknownPairedCaller,
    stateMisuse,
  };
  Kind kind = stateMisuse;
  std::uint8_t byte = 0;
  std::optional<HelloV2Error> error;
  HelloFrameV2::AuthFailReason reason = HelloFrameV2::AuthFailReason::badTag;

  // The reason word callers log.
  std::string description() const;
  friend bool operator==(const HelloV2Abort&, const HelloV2Abort&) = default;
};

struct HelloV2Disposition {
  struct Authenticated {
    friend bool operator==(Authenticated, Authenticated) = default;
  };
  std::variant<Authenticated, HelloV2Downgrade, HelloV2Abort> value;

  bool isAuthenticated() const { return std::holds_alternative<Authenticated>(value); }
  // The downgrade when the connection may continue unauthenticated.
  const HelloV2Downgrade* downgrade() const { return std::get_if<HelloV2Downgrade>(&value); }
  // The abort when the connection must be closed.
  const HelloV2Abort* disconnect() const { return std::get_if<HelloV2Abort>(&value); }
  friend bool operator==(const HelloV2Disposition&, const HelloV2Disposition&) = default;
};

struct HelloV2PeerInfo {
  UUID deviceId;
  std::string deviceName;
  HelloBodyV2::ConnectionType connectionType = HelloBodyV2::ConnectionType::lan;
  HelloBodyV2::ChannelRole channelRole = HelloBodyV2::ChannelRole::control;
  HelloBodyV2::CapabilityFlags capabilities;
  HelloBytes spkiHash;
  HelloBytes offerSigPubKey;
  std::uint8_t protocolVersion = 2;
  std::string build;
  friend bool operator==(const HelloV2PeerInfo&, const HelloV2PeerInfo&) = default;
};

struct HelloV2Result {
  HelloV2Disposition disposition;
  std::optional<HelloBytes> send;  // write before acting on the disposition
  HelloBytes remainder;            // the stream that follows the hello
  std::optional<HelloV2PeerInfo> peer;
  friend bool operator==(const HelloV2Result&, const HelloV2Result&) = default;
};

struct HelloV2Step {
  enum Kind : std::uint8_t { send, done, wait };
  Kind kind = wait;
  HelloBytes bytes;                   // send
  std::optional<HelloV2Result> result;  // done
  friend bool operator==(const HelloV2Step&, const HelloV2Step&) = default;
};

class HelloV2Handshake {
 public:
  enum class Phase : std::uint8_t { notStarted = 0, awaitingHello = 1, awaitingAck = 2, finished = 3 };

  explicit HelloV2Handshake(HelloV2Configuration configuration) : config_(std::move(configuration)) {}

  // Call once, before any receive.
  HelloV2Step start();
  // Every chunk read from the connection, in order, until a step is done.
  HelloV2Step receive(HelloByteView bytes);
  // The caller's deadline expired.
  HelloV2Result timedOut();

  bool isFinished() const { return phase_ == Phase::finished; }
  Phase phase() const { return phase_; }
  const HelloV2Configuration& config() const { return config_; }
  // The pairing code of this connection; depends only on the configuration.
  std::string shortAuthenticationString() const;

  static HelloBytes randomNonce() { return helloRandomNonce(); }

 private:
  HelloV2Step process();
  HelloV2Step handle(const HelloFrameV2& frame, HelloBytes remainder);
  HelloV2Step handleHello(const HelloFrameV2& frame, HelloBytes remainder);
  HelloV2Step handleHelloAck(const HelloFrameV2& frame, HelloBytes remainder);
  HelloV2Step handleLegacyV1();
  // The peer's body, or the step that ends the hello: a malformed body, or a
  // body whose pin is not the TLS peer's.
  std::variant<HelloBodyV2, HelloV2Step> peerBody(const HelloFrameV2& frame);
  HelloBytes makeBody(HelloBodyV2::ChannelRole channelRole, HelloByteView nonceInitiator,
                      HelloByteView nonceResponder, HelloBodyV2::CapabilityFlags signedCapabilities) const;
  HelloByteView initiatorPin() const;
  HelloByteView responderPin() const;
  HelloV2Step finish(HelloV2Result result);
  HelloV2Step fail(HelloV2Abort abort, std::optional<HelloFrameV2::AuthFailReason> answer = std::nullopt,
                   std::optional<HelloV2PeerInfo> peer = std::nullopt);

  HelloV2Configuration config_;
  Phase phase_ = Phase::notStarted;
  HelloBytes buffer_;
};

}  // namespace Trelvani
