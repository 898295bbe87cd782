#pragma once
// How long the main thread stays awake after a batch of the UDP end's moves.
// A rule without clock, thread or I/O: the times are given (monotonic
// nanoseconds).
//
// Woken once per datagram, the main thread of a stream at 8000 moves a
// second plays each move in a few microseconds and sleeps again before the
// next arrives, and each wake-up costs the receive thread and the main
// thread more than the move itself. So the hand-over is coalesced, as a
// network card coalesces its interrupts: the first move after a quiet
// spell wakes the main thread at once; once batches follow each other
// within twice `abstand`, a stream is on, and after each batch the main
// thread stays awake until `abstand` less `spielraum` after the batch began
// (MainQueue::lingerUntil), while the receive thread posts without waking
// it. A move that came after that batch began is taken when the main thread
// comes back: no later than `abstand` after it came, as long as the main
// thread comes back within `spielraum` of the linger's end, which a
// high-resolution timer keeps (on Linux a timer slack of nanoseconds). So
// the main thread wakes once per `abstand - spielraum` for all the moves of
// that time. A look that finds nothing ends the stream; the next move wakes
// the main thread at once.
//
// A batch that waited for the linger's end and began more than `spielraum`
// after it is late: its first move may have waited longer than `abstand`.
// Should that happen `zuSpaetInFolge` times in a row (a system timer
// coarser than asked, or a machine too busy to keep it), the rule no longer
// lingers, and every move wakes the main thread at once, as without it.
#include <cstdint>

namespace TrelvaniLeitung {

class Verweilregel {
 public:
  static constexpr std::uint64_t vorgabeAbstandNs = 250'000;
  static constexpr std::uint64_t vorgabeSpielraumNs = 50'000;
  static constexpr int zuSpaetInFolge = 8;

  // 0: never lingers (as does a `spielraumNs` of `abstandNs` or more).
  explicit Verweilregel(std::uint64_t abstandNs = vorgabeAbstandNs, std::uint64_t spielraumNs = vorgabeSpielraumNs)
      : abstand_(spielraumNs < abstandNs ? abstandNs : 0), spielraum_(spielraumNs) {}

  // A batch began at `beginn` (the main thread took it); its oldest move
  // came at `ersteAnkunft`. Until when (on the same clock) the main thread
  // stays awake for more moves once it has played it; 0: it may sleep until
  // it is woken.
  std::uint64_t gespielt(std::uint64_t beginn, std::uint64_t ersteAnkunft);

  // Whether it still lingers (false once the main thread came back late).
  bool verweilt() const { return abstand_ > 0; }
  std::uint64_t abstandNs() const { return abstand_; }

 private:
  std::uint64_t abstand_;
  std::uint64_t spielraum_;
  std::uint64_t letzte_ = 0;  // when the last batch began
  bool gespielt_ = false;     // whether one was
  std::uint64_t bis_ = 0;     // until when the main thread stays awake; 0: not
  int zuSpaet_ = 0;
};

}  // namespace TrelvaniLeitung
