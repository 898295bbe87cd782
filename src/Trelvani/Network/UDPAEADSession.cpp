/*
 * Seals outgoing datagrams and opens incoming ones with ChaCha-Poly, with a separate key and
 * direction for each way. Sealing checks sizes, takes a counter under the send lock, writes the
 * header and then runs the cipher with a nonce built from direction, epoch and counter. Opening
 * rebuilds the nonce from the parsed header and leaves the replay window to the caller.
 * commitReplay belongs after a successful open, so that a frame that fails to authenticate cannot
 * mark a counter as used.
 */
#include "Trelvani/Network/UDPAEADSession.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace Trelvani {
namespace {

// Incrementing under the lock keeps two sessions built on different threads from sharing a number.
std::uint64_t nextSerial() {
  static UnfairLock serialLock;
  static std::uint64_t serial = 0;
  std::lock_guard guard(serialLock);
  return ++serial;
}

}  // namespace

// Members initialise in the order the class declares them, so the directions must stay declared
// before the keys that are picked by them.
UDPAEADSession::UDPAEADSession(const UDPAEADKeyMaterial& material, bool isInitiator, std::uint64_t initialCounter)
    : epoch_(material.epoch),
      sendDirection_(UDPAEAD::sending(isInitiator)),
      receiveDirection_(UDPAEAD::receiving(isInitiator)),
      sendKey_(material.key(sendDirection_)),
      receiveKey_(material.key(receiveDirection_)),
      serial_(nextSerial()),
      nextCounter_(initialCounter) {
  std::array<std::uint8_t, 1 + Crypto::ChaChaPoly::kKeySize> input;
  // The direction byte goes into the digest as well, so one key used in opposite directions gives
  // two different ids.
  input[0] = static_cast<std::uint8_t>(sendDirection_);
  std::copy(sendKey_.view().begin(), sendKey_.view().end(), input.begin() + 1);
  const auto digest = Crypto::sha256(input);
  // The buffer holds a copy of the raw key, so it is wiped as soon as it has been hashed.
  Crypto::cleanse(input);
  std::copy_n(digest.begin(), sendKeyId_.size(), sendKeyId_.begin());
}

std::shared_ptr<UDPAEADSession> UDPAEADSession::make(const UDPAEADKeyMaterial& material, bool isInitiator,
                                                     std::uint64_t initialCounter) {
  return std::make_shared<UDPAEADSession>(material, isInitiator, initialCounter);
}

std::shared_ptr<UDPAEADSession> UDPAEADSession::fromExporter(Crypto::ByteView exporter, bool isInitiator) {
  const auto material = UDPAEADKeyMaterial::fromExporter(exporter);
  if (!material) return nullptr;
  return make(*material, isInitiator, 0);
}

// Reads and advances the counter in one locked step. Two sealing threads given the same counter
// would use one nonce twice under one key, which breaks ChaCha-Poly.
std::optional<std::uint64_t> UDPAEADSession::reserveCounter() {
  std::lock_guard guard(sendLock_);
  if (exhausted_) {
    ++droppedNoCounter_;
    return std::nullopt;
  }
  // The largest 64-bit value is never handed out, because stepping past it would wrap to 0 and
  // repeat old nonces. From then on the session refuses for good and counts each refusal.
  if (nextCounter_ == std::numeric_limits<std::uint64_t>::max()) {
    exhausted_ = true;
    ++droppedNoCounter_;
    return std::nullopt;
  }
  return nextCounter_++;
}

// Takes the send lock itself, since seal runs the cipher without holding it.
void UDPAEADSession::noteSealFailure() {
  std::lock_guard guard(sendLock_);
  ++sealFailures_;
}

std::optional<std::size_t> UDPAEADSession::seal(UDPAEAD::Subtype subtype, Crypto::ByteView plaintext,
                                                std::span<std::uint8_t> out) {
  if (plaintext.size() > UDPAEAD::maxPlaintext) return std::nullopt;
  const std::size_t length = plaintext.size() + UDPAEAD::overhead;
  if (out.size() < length) return std::nullopt;
  const auto counter = reserveCounter();
  if (!counter) return std::nullopt;
  const UDPAEAD::Header header{subtype, epoch_, *counter};
  header.write(out);
  const auto nonce = UDPAEAD::nonce(sendDirection_, epoch_, *counter);
  // The header must already be in the buffer, because the cipher takes those bytes as associated
  // data; ciphertext and tag follow directly after them.
  const bool ok = Crypto::ChaChaPoly::seal(sendKey_.view(), nonce, out.first(UDPAEAD::headerSize), plaintext,
                                           out.subspan(UDPAEAD::headerSize, plaintext.size() + UDPAEAD::tagSize));
  if (!ok) {
    noteSealFailure();
    return std::nullopt;
  }
  return length;
}

std::optional<Crypto::Bytes> UDPAEADSession::seal(UDPAEAD::Subtype subtype, Crypto::ByteView plaintext) {
  // Checked before the buffer is allocated; the span overload checks it again.
  if (plaintext.size() > UDPAEAD::maxPlaintext) return std::nullopt;
  Crypto::Bytes frame(plaintext.size() + UDPAEAD::overhead);
  const auto length = seal(subtype, plaintext, frame);
  if (!length) return std::nullopt;
  frame.resize(*length);
  return frame;
}

std::optional<Crypto::Bytes> UDPAEADSession::open(const UDPAEAD::Header& header, Crypto::ByteView frame) const {
  if (frame.size() < UDPAEAD::overhead) return std::nullopt;
  Crypto::Bytes plaintext(frame.size() - UDPAEAD::overhead);
  if (!open(header, frame, plaintext)) return std::nullopt;
  return plaintext;
}

std::optional<std::size_t> UDPAEADSession::open(const UDPAEAD::Header& header, Crypto::ByteView frame,
                                                std::span<std::uint8_t> out) const {
  // Without this check the unsigned subtraction below would wrap to a huge length.
  if (frame.size() < UDPAEAD::overhead) return std::nullopt;
  const std::size_t length = frame.size() - UDPAEAD::overhead;
  if (out.size() < length) return std::nullopt;
  // Epoch and counter come from the parsed header, while the associated data comes from the frame
  // itself, so both arguments must describe the same datagram.
  const auto nonce = UDPAEAD::nonce(receiveDirection_, header.epoch, header.counter);
  if (!Crypto::ChaChaPoly::open(receiveKey_.view(), nonce, frame.first(UDPAEAD::headerSize),
                                frame.subspan(UDPAEAD::headerSize), out.first(length)))
    return std::nullopt;
  return length;
}

// The answer can be outdated once the lock is released, so it serves as an early filter;
// commitReplay decides.
UDPReplayWindow::Verdict UDPAEADSession::replayVerdict(std::uint64_t counter) {
  std::lock_guard guard(replayLock_);
  return replay_.check(counter);
}

bool UDPAEADSession::commitReplay(std::uint64_t counter) {
  std::lock_guard guard(replayLock_);
  if (replay_.check(counter) != UDPReplayWindow::Verdict::fresh) return false;
  replay_.commit(counter);
  return true;
}

// One lock hold makes the four values belong to the same moment. The first includes the initial
// counter and failed seals: starting at 100, three calls that reach the cipher give 103.
UDPAEADSession::SendStats UDPAEADSession::sendStats() {
  std::lock_guard guard(sendLock_);
  return {nextCounter_, sealFailures_, droppedNoCounter_, exhausted_};
}

}  // namespace Trelvani
