#pragma once
// The filter every received datagram passes before its payload is used: is
// the frame sealed by the peer of the live TLS connection, and is it new?
// Datagrams from unknown sources cost at most a lookup, a budget check and a
// header parse before any cryptography.
//
// Owned by one receive thread at a time; it never waits for the channel's
// lock.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Trelvani/Network/UDPAEAD.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADReceiveStats.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Network/UDPUnknownSourceBudget.h"
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

class UDPAEADInbound {
 public:
  using DropReason = UDPAEADDropReason;
  struct Accepted {
    UDPAEAD::Header header;
    Crypto::Bytes plaintext;
    bool operator==(const Accepted&) const = default;
  };
  struct Dropped {
    DropReason reason;
    bool operator==(const Dropped&) const = default;
  };
  using Outcome = std::variant<Accepted, Dropped>;
  // An accepted frame whose plaintext is lent: it lives in this filter and
  // holds until its next call.
  struct AcceptedView {
    UDPAEAD::Header header;
    Crypto::ByteView plaintext;
  };
  using LentOutcome = std::variant<AcceptedView, Dropped>;
  using ClockNs = std::function<std::uint64_t()>;
  using DropLine = std::function<void(const Fields&)>;

  static constexpr std::uint64_t statsHandoffNs = 5'000'000'000ull;

  // `clockNs` times each decryption; by default the monotonic clock that
  // stops while the machine sleeps.
  explicit UDPAEADInbound(std::shared_ptr<UDPAEADChannel> channel, ClockNs clockNs = {});

  // `sender` null: no source check (the datagram counts as known). `nowNs`
  // drives the budget, the drop-line throttle and the statistics hand-over.
  // `onDropLine` is called at most once, synchronously, with a due drop line.
  Outcome process(Crypto::ByteView frame, const SocketAddress* sender, std::uint64_t nowNs,
                  const DropLine& onDropLine = {});
  // The same without a copy of the plaintext: the receive path's form.
  LentOutcome processLent(Crypto::ByteView frame, const SocketAddress* sender, std::uint64_t nowNs,
                          const DropLine& onDropLine = {});

  const std::shared_ptr<UDPAEADSession>& session() const { return session_; }
  const UDPSourceSet& sources() const { return sources_; }
  const UDPAEADReceiveStats& stats() const { return stats_; }

 private:
  void adoptLatestSession();
  void handOverStats(std::uint64_t nowNs);
  Dropped drop(DropReason reason, bool known, const std::optional<UDPSourceAddress>& address, std::uint64_t nowNs,
               const DropLine& onDropLine);

  std::shared_ptr<UDPAEADChannel> channel_;
  std::uint64_t knownGeneration_ = 0;
  std::shared_ptr<UDPAEADSession> session_;
  UDPSourceSet sources_;
  UDPUnknownSourceBudget budget_;
  UDPAEADReceiveStats stats_;
  std::uint64_t lastHandoffNs_ = 0;
  UDPDropThrottle dropThrottle_;
  ClockNs clockNs_;
  // The last accepted plaintext, lent out by processLent.
  std::array<std::uint8_t, UDPAEAD::maxPlaintext> plaintext_{};
};

}  // namespace Trelvani
