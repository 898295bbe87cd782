#pragma once
// The moves between the UDP receive thread and the main thread. The receive
// thread lays each opened event here; only the first one after the main
// thread emptied the buffer posts a task, so the main queue holds at most one
// task for the whole stream however far the sink falls behind, and a heartbeat
// or an echo behind it waits for one batch, not for every move. The main
// thread takes what waits in one go, oldest first.
//
// Buttons, keys and wheel come over the control connection. Its bytes take a
// place in the same line (`reihe`) when they are handed to the main queue, and
// a move that arrived after them is not taken before their task has said so
// (`erledigt`): a batch task already queued would otherwise play moves that
// came after a button before that button, and a drag would start elsewhere.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Trelvani/Protocol/EventPacket.h"

namespace TrelvaniLeitung {

class Ereignisstau {
 public:
  struct Eintrag {
    Trelvani::EventPacket paket;
    std::uint64_t ankunftNs = 0;  // monotonic, when the datagram was opened
    std::uint64_t platz = 0;      // its place in line
  };

  // Receive thread. Calls `poste` (under the buffer's lock, so that the order
  // of the posts is the order of the places) when no batch task is pending.
  template <class Poste>
  void lege(Trelvani::EventPacket&& paket, std::uint64_t ankunftNs, Poste&& poste) {
    std::lock_guard guard(schloss_);
    wartend_.push_back({std::move(paket), ankunftNs, naechster_++});
    if (!geplant_) {
      geplant_ = true;
      poste();
    }
  }
  // Any thread: a place in line for a hand-over that is not a move; `poste`
  // gets it and is called under the lock. The task it posts calls
  // `erledigt` with that place once it has run.
  template <class Poste>
  void reihe(Poste&& poste) {
    std::lock_guard guard(schloss_);
    const std::uint64_t platz = naechster_++;
    offen_.push_back(platz);
    try {
      poste(platz);
    } catch (...) {
      offen_.pop_back();  // no task will give it up
      throw;
    }
  }
  // Main thread: moves `aus` (emptied first, its memory kept for the next
  // batch) the waiting moves that came before every open place; the next
  // `lege` posts again.
  void nimm(std::vector<Eintrag>& aus);
  // Main thread: the task of `platz` has run; the moves behind it may go.
  void erledigt(std::uint64_t platz);

  // The clock of `ankunftNs`: monotonic nanoseconds.
  static std::uint64_t jetztNs();

 private:
  std::mutex schloss_;
  std::vector<Eintrag> wartend_;
  std::deque<std::uint64_t> offen_;  // places handed out and not yet done, ascending
  std::uint64_t naechster_ = 1;
  bool geplant_ = false;
};

}  // namespace TrelvaniLeitung
