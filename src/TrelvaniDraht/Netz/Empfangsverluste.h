#pragma once
// Datagram receives that failed without harming the socket, counted by what
// they stand for: a datagram too large for the loop's buffer (that datagram
// is lost), or an ICMP report about an earlier send (no datagram was lost).
// Their log lines are coalesced here, before any field is built: the first
// of a kind, then at most one per `takt`, each with the count so far, so a
// flood of them costs the receive thread a count and a clock read apiece.
// Counted on the receive thread, read anywhere.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace TrelvaniDraht {

class Empfangsverluste {
 public:
  enum class Art { zuGross, icmp };
  static constexpr std::uint64_t taktNs = 5'000'000'000ull;

  // The kind of a failed receive's code; none for a code that is neither.
  static std::optional<Art> art(std::int32_t code);

  // One more of `art` at `jetztNs` (monotonic); true when its line is due.
  bool zaehle(Art art, std::uint64_t jetztNs);
  std::int64_t anzahl(Art art) const { return zahl_[index(art)].load(std::memory_order_relaxed); }

 private:
  static std::size_t index(Art art) { return art == Art::zuGross ? 0 : 1; }
  std::array<std::atomic<std::int64_t>, 2> zahl_{};
  std::array<std::optional<std::uint64_t>, 2> letzteZeileNs_;  // receive thread only
};

}  // namespace TrelvaniDraht
