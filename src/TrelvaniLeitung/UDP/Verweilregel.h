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
// thread stays awake for `abstand` more (MainQueue::lingerUntil), while the
// receive thread posts without waking it (a post may wait `abstand`). So no
// move waits longer than `abstand` for its batch, and the main thread wakes
// once per `abstand` for all the moves of that time. A look that finds
// nothing ends the stream; the next move wakes the main thread at once.
//
// Should the main thread come back late again and again (a system timer
// coarser than `abstand`, or a machine too busy to keep it), staying awake
// would hold moves longer than they wait without it: after `zuSpaetInFolge`
// batches in a row that waited for the moment and began more than `abstand`
// after it, the rule no longer lingers, and every move wakes the main
// thread at once, as without it.
#include <cstdint>

namespace TrelvaniLeitung {

class Verweilregel {
 public:
  static constexpr std::uint64_t vorgabeAbstandNs = 250'000;
  static constexpr int zuSpaetInFolge = 8;

  // 0: never lingers.
  explicit Verweilregel(std::uint64_t abstandNs = vorgabeAbstandNs) : abstand_(abstandNs) {}

  // A batch began at `beginn` (the main thread took it); its oldest move
  // came at `ersteAnkunft`. How long the main thread stays awake for more
  // moves once it has played it; 0: it may sleep until it is woken.
  std::uint64_t gespielt(std::uint64_t beginn, std::uint64_t ersteAnkunft);

  // Whether it still lingers (false once the main thread came back late).
  bool verweilt() const { return abstand_ > 0; }

 private:
  std::uint64_t abstand_;
  std::uint64_t letzte_ = 0;  // when the last batch began
  bool gespielt_ = false;     // whether one was
  std::uint64_t bis_ = 0;     // until when the main thread stays awake; 0: not
  int zuSpaet_ = 0;
};

}  // namespace TrelvaniLeitung
