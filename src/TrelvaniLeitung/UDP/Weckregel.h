#pragma once
// When the UDP end wakes the main thread for its moves. A rule without
// clock, thread or I/O: the times are given (monotonic nanoseconds).
//
// Woken once per datagram, the main thread of a stream at 8000 moves a
// second plays each move in a few microseconds and sleeps again before the
// next arrives, and the wake-up costs more than the move. So the hand-over
// is coalesced, as a network card coalesces its interrupts: the first move
// after a quiet spell wakes the main thread at once; a move that starts a
// new batch less than `abstand` after the last wake joins it without a wake
// of its own, and the wake that batch is owed is sent at most `abstand`
// after that move came: by the next move that finds the moment past, or by
// the receive thread when none comes (`frist`, `fristVorbei`). A batch the
// main thread took before that, woken for anything else, owes nothing.
//
// Should the receive thread's timed wait come late again and again (a
// coarse system timer), a held wake would cost more than `abstand`: after
// `zuSpaetInFolge` owed wakes in a row sent more than `spaetGrenze` after
// their moment, the rule holds no wake any more, and every batch wakes the
// main thread at once, as without it.
#include <cstdint>

namespace TrelvaniLeitung {

class Weckregel {
 public:
  static constexpr std::uint64_t vorgabeAbstandNs = 250'000;
  static constexpr std::uint64_t spaetGrenzeNs = 1'000'000;
  static constexpr int zuSpaetInFolge = 8;

  // 0: never holds a wake.
  explicit Weckregel(std::uint64_t abstandNs = vorgabeAbstandNs) : abstand_(abstandNs) {}

  // A move came at `jetzt`; `neuerStapel` when it starts a batch (no batch
  // task was waiting, one is posted for it). True: wake the main thread now.
  bool gelegt(std::uint64_t jetzt, bool neuerStapel);
  // The receive thread waited for the owed moment and no move came. True:
  // wake the main thread now; false when nothing is owed or not yet.
  bool fristVorbei(std::uint64_t jetzt);
  // The main thread took the waiting batch: no wake is owed for it.
  void genommen() { frist_ = 0; }

  // The moment by which the owed wake goes out; 0 when none is owed.
  std::uint64_t frist() const { return frist_; }
  // Whether it still holds wakes (false once the timed waits came late).
  bool haelt() const { return abstand_ > 0; }
  // How late the last owed wake of `fristVorbei` was sent.
  std::uint64_t zuletztSpaetNs() const { return spaet_; }

 private:
  void wecke(std::uint64_t jetzt) {
    letzte_ = jetzt;
    geweckt_ = true;
    frist_ = 0;
  }

  std::uint64_t abstand_;
  std::uint64_t letzte_ = 0;  // the last wake sent
  bool geweckt_ = false;      // whether one was sent at all
  std::uint64_t frist_ = 0;
  std::uint64_t spaet_ = 0;
  int zuSpaet_ = 0;
};

}  // namespace TrelvaniLeitung
