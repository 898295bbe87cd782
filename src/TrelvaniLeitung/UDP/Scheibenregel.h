#pragma once
// How long the UDP end's batches hold the main thread before due timers run.
// A rule without clock, thread or I/O: the times are given (monotonic
// nanoseconds), and whether a timer is due is asked of the caller.
//
// The main queue runs tasks posted for now before due timers. While
// injection is slow (1 ms a SendInput under Wine, or behind another
// program's slow low-level hook) each batch takes about that long, and the
// next move's post is in the queue before it ends: the batch task follows
// itself without a gap, and the heartbeat timer waits for the stream to
// pause, seconds later. So a batch plays in slices of `dauer`: before each
// move it asks whether the slice has run out, and only then whether a
// timer is due. With one due, the rest waits behind it (and behind the
// control connection's tasks posted by then) and `weiter` begins the next
// slice when its turn comes; with none, the next slice begins at once.
//
// 4 ms is four slow SendInput calls: a due timer waits at most about that
// plus the one move being played, far under the 1 s heartbeat and its 3 s
// deadline, and the queue is asked a few hundred times a second at most.
// Timers are due a few times a second, so a batch gives way about as often:
// each time costs one more pointer write, not a move.
#include <cstdint>

namespace TrelvaniLeitung {

class Scheibenregel {
 public:
  static constexpr std::uint64_t vorgabeDauerNs = 4'000'000;

  explicit Scheibenregel(std::uint64_t dauerNs = vorgabeDauerNs) : dauer_(dauerNs) {}

  // Before a move at `jetzt`: whether it is played now. `timerFaellig()`
  // (bool) is called only once the slice has lasted `dauer`; false from here
  // means the rest waits behind the due timers until `weiter`.
  template <class Faellig>
  bool spielt(std::uint64_t jetzt, Faellig&& timerFaellig) {
    // A clock that went back counts as a slice that has run out.
    if (jetzt >= beginn_ && jetzt - beginn_ < dauer_) return true;
    if (timerFaellig()) return false;
    beginn_ = jetzt;
    return true;
  }
  // The rest's turn has come, after the timers that were due: a new slice.
  void weiter(std::uint64_t jetzt) { beginn_ = jetzt; }

 private:
  std::uint64_t dauer_;
  std::uint64_t beginn_ = 0;  // when the slice began
};

}  // namespace TrelvaniLeitung
