/*
 * Passes sessions from the installing thread to the receiving thread and carries statistics back,
 * all under one lock. Each publish or withdrawal raises a generation number, which the receiver
 * compares with the last one it adopted. Received counts are merged here until a periodic report
 * takes them.
 */
#include "Trelvani/Network/UDPAEADChannel.h"

#include <mutex>
#include <utility>

namespace Trelvani {

UDPAEADChannel::PublishResult UDPAEADChannel::publish(std::shared_ptr<UDPAEADSession> session,
                                                      std::vector<UDPSourceAddress> seeds) {
  std::shared_ptr<UDPAEADSession> old;
  std::vector<UDPSourceAddress> oldSeeds;
  PublishResult result = PublishResult::withdrawn;
  {
    std::lock_guard guard(lock_);
    if (session) {
      // Inserting is also the test for reuse. Ids stay in the set after a withdrawal, and a
      // refusal returns before the generation or session is touched.
      if (!installedKeys_.insert(session->sendKeyId()).second) return PublishResult::keysAlreadyUsed;
      result = PublishResult::published;
    }
    // Raised for a withdrawal too, so that poll delivers the null session and the receiver lets go
    // of its keys.
    ++generation_;
    old = std::exchange(session_, std::move(session));
    oldSeeds = std::exchange(seeds_, std::move(seeds));
  }
  // The old session and seeds are released outside the lock.
  return result;
}

bool UDPAEADChannel::withdraw(std::uint64_t serial) {
  // Declared before the guard, hence destroyed after it: the last reference may go without the
  // lock being held.
  std::shared_ptr<UDPAEADSession> old;
  std::lock_guard guard(lock_);
  if (!session_ || session_->serial() != serial) return false;
  ++generation_;
  old = std::move(session_);
  seeds_.clear();
  return true;
}

std::shared_ptr<UDPAEADSession> UDPAEADChannel::currentSession() {
  std::lock_guard guard(lock_);
  return session_;
}

std::optional<UDPAEADChannel::Publication> UDPAEADChannel::poll(std::uint64_t afterGeneration) {
  std::unique_lock guard(lock_, std::try_to_lock);
  // A busy lock and an unchanged generation look alike to the caller, who simply asks again later.
  if (!guard.owns_lock() || generation_ == afterGeneration) return std::nullopt;
  return Publication{generation_, session_, seeds_};
}

bool UDPAEADChannel::offer(const UDPAEADReceiveStats& stats) {
  std::unique_lock guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  receiveAccumulator_.merge(stats);
  return true;
}

void UDPAEADChannel::noteSendWithoutSession() {
  std::lock_guard guard(lock_);
  ++sendsWithoutSession_;
}

std::optional<UDPAEADChannel::StatsReport> UDPAEADChannel::takeStatsIfDue(std::uint64_t nowNs,
                                                                          std::uint64_t intervalNs) {
  std::lock_guard guard(lock_);
  // Zero means that no interval has begun.
  if (lastStatsEmitNs_ == 0) {
    lastStatsEmitNs_ = nowNs;
    return std::nullopt;
  }
  if (nowNs - lastStatsEmitNs_ < intervalNs) return std::nullopt;
  lastStatsEmitNs_ = nowNs;
  // Emptying the spare before the swap leaves a fresh accumulator for later offers and the
  // gathered counts in the spare, which the report copies.
  spareAccumulator_.reset();
  std::swap(receiveAccumulator_, spareAccumulator_);
  return StatsReport{spareAccumulator_, session_, std::exchange(sendsWithoutSession_, 0)};
}

std::uint64_t UDPAEADChannel::sealedSinceLastStats(const UDPAEADSession& session, std::uint64_t total) {
  std::lock_guard guard(lock_);
  std::uint64_t since = total;
  // Totals of 100 and then 130 from one session give 30; a different session's first total counts
  // in full.
  if (session.serial() == lastSealedSerial_ && total >= lastSealedCount_) since = total - lastSealedCount_;
  lastSealedSerial_ = session.serial();
  lastSealedCount_ = total;
  return since;
}

}  // namespace Trelvani
