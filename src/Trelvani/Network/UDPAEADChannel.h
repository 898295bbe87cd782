#pragma once
// Hand-over point between the main thread, which installs and withdraws the
// keys of the live control connection, and the thread that receives
// datagrams. The receive side never waits for the lock: it adopts a new
// publication and hands its statistics over with a try-lock only.
//
// A key is installed at most once: a session whose send key was published
// before on this channel (a second session from the same exporter value, or
// the same session again) is refused, because its counters would start over
// and repeat nonces under that key.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Trelvani/Compat/UnfairLock.h"
#include "Trelvani/Network/UDPAEADReceiveStats.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPSourceAddress.h"

namespace Trelvani {

class UDPAEADChannel {
 public:
  enum class PublishResult { published, withdrawn, keysAlreadyUsed };
  struct Publication {
    std::uint64_t generation = 0;
    std::shared_ptr<UDPAEADSession> session;
    std::vector<UDPSourceAddress> seeds;
  };
  struct StatsReport {
    UDPAEADReceiveStats receive;
    std::shared_ptr<UDPAEADSession> session;
    std::uint64_t sendsWithoutSession = 0;
  };

  UDPAEADChannel() = default;
  UDPAEADChannel(const UDPAEADChannel&) = delete;
  UDPAEADChannel& operator=(const UDPAEADChannel&) = delete;

  // Installs a session with the peer's known source addresses, or withdraws
  // the current one when `session` is null. A refused session changes nothing.
  PublishResult publish(std::shared_ptr<UDPAEADSession> session, std::vector<UDPSourceAddress> seeds = {});
  // Withdraws the current session only if it is the one with this serial, so
  // that the end of a connection never withdraws a newer connection's keys.
  bool withdraw(std::uint64_t serial);
  // For sealing on any thread; waits for the lock.
  std::shared_ptr<UDPAEADSession> currentSession();

  // Never blocks: nothing when the lock is busy or nothing new was published.
  std::optional<Publication> poll(std::uint64_t afterGeneration);
  // Never blocks: false when the lock is busy.
  bool offer(const UDPAEADReceiveStats& stats);

  void noteSendWithoutSession();
  // The statistics gathered since the last report, once `intervalNs` has
  // passed; the first call only starts the interval.
  std::optional<StatsReport> takeStatsIfDue(std::uint64_t nowNs, std::uint64_t intervalNs);
  // Frames sealed by `session` since the previous reading.
  std::uint64_t sealedSinceLastStats(const UDPAEADSession& session, std::uint64_t total);

 private:
  UnfairLock lock_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<UDPAEADSession> session_;
  std::vector<UDPSourceAddress> seeds_;
  UDPAEADReceiveStats receiveAccumulator_;
  UDPAEADReceiveStats spareAccumulator_;
  std::uint64_t lastSealedSerial_ = 0;
  std::uint64_t lastSealedCount_ = 0;
  std::uint64_t sendsWithoutSession_ = 0;
  std::uint64_t lastStatsEmitNs_ = 0;
  std::set<UDPAEADSession::KeyId> installedKeys_;
};

}  // namespace Trelvani
