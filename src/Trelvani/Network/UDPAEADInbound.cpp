/*
 * Decides for each datagram whether it is accepted, running the cheap checks before decryption and
 * changing replay and source state only after the tag has verified. Each call first adopts a newer
 * publication from the channel and ends by offering the statistics back. Rejections share one path
 * that counts them and may produce a log line. Plaintext is written to a member buffer, which the
 * next decryption reuses.
 */
#include "Trelvani/Network/UDPAEADInbound.h"

#include <utility>

#include "Trelvani/Compat/NetShims.h"

namespace Trelvani {

UDPAEADInbound::UDPAEADInbound(std::shared_ptr<UDPAEADChannel> channel, ClockNs clockNs)
    : channel_(std::move(channel)), clockNs_(std::move(clockNs)) {
  if (!clockNs_) clockNs_ = [] { return Compat::clock_gettime_nsec_np(Compat::CLOCK_UPTIME_RAW); };
}

void UDPAEADInbound::adoptLatestSession() {
  // When the lock is busy the old session stays in use and the known generation is unchanged, so
  // the next datagram tries again.
  auto publication = channel_->poll(knownGeneration_);
  if (!publication) return;
  knownGeneration_ = publication->generation;
  session_ = std::move(publication->session);
  // Replaces the whole set: sources learned under the previous publication are forgotten.
  sources_ = UDPSourceSet(publication->seeds);
}

void UDPAEADInbound::handOverStats(std::uint64_t nowNs) {
  if (lastHandoffNs_ == 0) {
    lastHandoffNs_ = nowNs;
    return;
  }
  if (nowNs - lastHandoffNs_ < statsHandoffNs) return;
  // A failed offer keeps both the counts and the old time, so the next call retries at once and
  // nothing is lost.
  if (!channel_->offer(stats_)) return;
  stats_.reset();
  lastHandoffNs_ = nowNs;
}

UDPAEADInbound::Dropped UDPAEADInbound::drop(DropReason reason, bool known,
                                             const std::optional<UDPSourceAddress>& address, std::uint64_t nowNs,
                                             const DropLine& onDropLine) {
  // Counted even when the throttle holds the line back.
  stats_.note(reason);
  if (auto fields = dropThrottle_.note(reason, nowNs)) {
    (*fields)["known"] = std::string(1, known && reason != DropReason::foreignSource ? '1' : '0');
    (*fields)["src"] = address ? address->description() : "-";
    if (onDropLine) onDropLine(*fields);
  }
  return Dropped{reason};
}

UDPAEADInbound::Outcome UDPAEADInbound::process(Crypto::ByteView frame, const SocketAddress* sender,
                                                std::uint64_t nowNs, const DropLine& onDropLine) {
  // The lent view ends with the next call, so the accepted plaintext is copied into an owned
  // buffer.
  const auto lent = processLent(frame, sender, nowNs, onDropLine);
  if (const auto* accepted = std::get_if<AcceptedView>(&lent))
    return Accepted{accepted->header, Crypto::Bytes(accepted->plaintext.begin(), accepted->plaintext.end())};
  return std::get<Dropped>(lent);
}

UDPAEADInbound::LentOutcome UDPAEADInbound::processLent(Crypto::ByteView frame, const SocketAddress* sender,
                                                        std::uint64_t nowNs, const DropLine& onDropLine) {
  // The lambda lets every early return still pass through the statistics hand-over below.
  LentOutcome outcome = [&]() -> LentOutcome {
    adoptLatestSession();

    bool known = true;
    std::optional<UDPSourceAddress> address;
    if (sender != nullptr) {
      address = UDPSourceAddress::from(*sender);
      known = address && sources_.contains(*address);
      // Only unknown sources draw on the budget. One that gets through meets the same checks as a
      // known source, which lets a peer go on from a new address.
      if (!known && !budget_.take(address, nowNs))
        return drop(DropReason::foreignSource, false, address, nowNs, onDropLine);
    }

    const auto header = UDPAEAD::Header::parse(frame);
    if (!header) return drop(DropReason::badMarker, known, address, nowNs, onDropLine);
    // Held for the whole call, even if the channel moves on meanwhile.
    const std::shared_ptr<UDPAEADSession> session = session_;
    if (!session) return drop(DropReason::noKey, known, address, nowNs, onDropLine);
    if (header->epoch != session->epoch()) return drop(DropReason::epoch, known, address, nowNs, onDropLine);
    // A first look that spares decrypting repeats. It records nothing, because the counter is not
    // yet authenticated and a forged one could block a genuine frame.
    if (session->replayVerdict(header->counter) != UDPReplayWindow::Verdict::fresh)
      return drop(DropReason::replay, known, address, nowNs, onDropLine);

    const std::uint64_t t0 = clockNs_();
    const auto length = session->open(*header, frame, plaintext_);
    const std::uint64_t t1 = clockNs_();
    // Failed decryptions are timed as well.
    stats_.open.record(t1 - t0);
    if (!length) return drop(DropReason::badTag, known, address, nowNs, onDropLine);
    // Marks the counter as used now that the tag has proved it; a refusal here still drops the
    // decrypted frame.
    if (!session->commitReplay(header->counter)) return drop(DropReason::replay, known, address, nowNs, onDropLine);

    // An address is learned only from an authenticated frame, and counted only if the set really
    // took it.
    if (!known && address && sources_.insert(*address)) ++stats_.learnedSources;
    ++stats_.opened;
    return AcceptedView{*header, Crypto::ByteView(plaintext_.data(), *length)};
  }();
  handOverStats(nowNs);
  return outcome;
}

}  // namespace Trelvani
