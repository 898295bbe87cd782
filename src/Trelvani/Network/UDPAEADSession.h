#pragma once
// One sealing and opening context of the sealed UDP channel, shared between
// the thread that seals and the thread that opens.
//
// Two threads may seal at once: each takes its own counter under the send
// lock and runs the cipher outside it. Opening reads only immutable fields and
// takes no lock; the replay window has its own lock. No lock is held while
// another is taken.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Trelvani/Compat/UnfairLock.h"
#include "Trelvani/Network/UDPAEAD.h"
#include "Trelvani/Network/UDPAEADKeyMaterial.h"
#include "Trelvani/Network/UDPReplayWindow.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

class UDPAEADSession {
 public:
  struct SendStats {
    std::uint64_t sealed = 0;  // the next counter to seal
    std::uint64_t sealFailures = 0;
    std::uint64_t droppedNoCounter = 0;
    bool exhausted = false;
    bool operator==(const SendStats&) const = default;
  };
  using KeyId = std::array<std::uint8_t, 16>;

  UDPAEADSession(const UDPAEADKeyMaterial& material, bool isInitiator, std::uint64_t initialCounter = 0);
  UDPAEADSession(const UDPAEADSession&) = delete;
  UDPAEADSession& operator=(const UDPAEADSession&) = delete;

  static std::shared_ptr<UDPAEADSession> make(const UDPAEADKeyMaterial& material, bool isInitiator,
                                              std::uint64_t initialCounter = 0);
  // Nothing when the exporter value is not 32 bytes.
  static std::shared_ptr<UDPAEADSession> fromExporter(Crypto::ByteView exporter, bool isInitiator);

  // Seals into `out`, which must hold plaintext + 27 bytes, and gives the frame
  // length. Nothing for a plaintext over 1,173 bytes or a short buffer (no
  // counter is taken then), or once the counters are used up. A counter taken
  // is never handed out again, even when the cipher then fails.
  std::optional<std::size_t> seal(UDPAEAD::Subtype subtype, Crypto::ByteView plaintext, std::span<std::uint8_t> out);
  std::optional<Crypto::Bytes> seal(UDPAEAD::Subtype subtype, Crypto::ByteView plaintext);

  // Opens a frame whose header was parsed into `header`. Nothing for a frame
  // under 27 bytes or one that does not authenticate. Checks neither the
  // epoch nor the replay window.
  std::optional<Crypto::Bytes> open(const UDPAEAD::Header& header, Crypto::ByteView frame) const;
  // The same into `out`, which must hold frame - 27 bytes; gives the plaintext
  // length. `out` is written only when the frame authenticates.
  std::optional<std::size_t> open(const UDPAEAD::Header& header, Crypto::ByteView frame,
                                  std::span<std::uint8_t> out) const;

  UDPReplayWindow::Verdict replayVerdict(std::uint64_t counter);
  // Check and commit in one step: true when the counter was fresh and is now
  // recorded; of two threads opening the same counter only one gets true.
  bool commitReplay(std::uint64_t counter);

  SendStats sendStats();

  std::uint8_t epoch() const { return epoch_; }
  UDPAEAD::Direction sendDirection() const { return sendDirection_; }
  UDPAEAD::Direction receiveDirection() const { return receiveDirection_; }
  // Process-wide number of this session, from 1.
  std::uint64_t serial() const { return serial_; }
  // A one-way digest of the send direction and key: equal for two sessions
  // that would seal under the same key and nonces.
  const KeyId& sendKeyId() const { return sendKeyId_; }

 private:
  std::optional<std::uint64_t> reserveCounter();
  void noteSealFailure();

  const std::uint8_t epoch_;
  const UDPAEAD::Direction sendDirection_;
  const UDPAEAD::Direction receiveDirection_;
  const UDPAEADKey sendKey_;
  const UDPAEADKey receiveKey_;
  const std::uint64_t serial_;
  KeyId sendKeyId_{};

  UnfairLock replayLock_;
  UDPReplayWindow replay_;

  UnfairLock sendLock_;
  std::uint64_t nextCounter_;
  bool exhausted_ = false;
  std::uint64_t sealFailures_ = 0;
  std::uint64_t droppedNoCounter_ = 0;
};

}  // namespace Trelvani
