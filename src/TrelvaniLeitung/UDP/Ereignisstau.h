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
//
// While the main thread is held up (another program's slow hook, a long
// task) the buffer is bounded and loses no displacement. Beyond `grenze`
// waiting moves a new move is added into the newest waiting one when both
// are of one kind (a move, or a drag of one button), go the same way on each
// axis and no place in line lies between them; the two are relative and
// cannot turn back at a screen edge, so the pointer ends where the separate
// moves would have taken it (the merged move keeps the older arrival time
// and takes the newer timestamp). One that cannot be merged is laid.
//
// Beyond `hoechstens` a move is added whatever its direction into the
// newest waiting move of its kind that came after every open place, looked
// for among the newest `arten` waiting moves: the pointer still ends at the
// sum, but the steering clamps each move at a screen edge and sees edge
// pressure per move, and a stop at the edge inside the merged span (or, for
// a move of one kind added across one of another, where it stood in between)
// is lost; such merges are counted apart (`gewendet`). A move with no such
// partner is laid after the newest; one that carries no displacement (not a
// well-formed move or drag, or standing still, or not finite, which the
// main thread would not play) is dropped instead.
//
// The true bound: past `hoechstens` a move is laid only when no move of its
// kind is among the newest `arten` that came after the newest open place,
// so while that place stays the newest at most `arten` are laid (of
// `arten` + 1 laid, two would share a kind with fewer than `arten` between
// them). The buffer so holds at most `hoechstens` + `arten` * (1 + p)
// moves, p the places handed out (or the newest given up) since it was that
// full. Each place is a task of the control connection that waits in the
// main queue with its bytes, so what a sender makes the buffer grow beyond
// `hoechstens` stays a few entries for each task its own control connection
// already costs. All of it is counted (`zaehler`).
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

  // Waiting moves beyond which a new one is merged when it goes the same
  // way, and beyond which it is merged whatever its way.
  static constexpr std::size_t grenze = 1024;
  static constexpr std::size_t hoechstens = 2 * grenze;
  // The kinds of move: a plain one and a drag of each of the five buttons.
  static constexpr std::size_t arten = 6;

  enum class Gelegt { gelegt, zusammengefasst, verworfen };
  struct Zaehler {
    std::int64_t zusammengefasst = 0;  // moves added into a waiting one
    std::int64_t verworfen = 0;        // moves without displacement dropped beyond `hoechstens`
    std::int64_t gewendet = 0;         // of the merged, those that may hide a stop at a screen edge
    bool operator==(const Zaehler&) const = default;
  };

  // Receive thread. Calls `poste` (under the buffer's lock, so that the order
  // of the posts is the order of the places) when no batch task is pending.
  // `paket` is moved from only when it was laid as it is; a merged or dropped
  // packet is left to the caller (its payload memory can be reused).
  template <class Poste>
  Gelegt lege(Trelvani::EventPacket&& paket, std::uint64_t ankunftNs, Poste&& poste) {
    std::lock_guard guard(schloss_);
    Gelegt ergebnis = Gelegt::gelegt;
    if (wartend_.size() >= hoechstens) {
      if (const auto summe = fasseJedenfallsZusammen(paket); summe != Summe::keine) {
        ++zaehler_.zusammengefasst;
        if (summe == Summe::gewendet) ++zaehler_.gewendet;
        ergebnis = Gelegt::zusammengefasst;
      } else if (!verschiebt(paket)) {
        ++zaehler_.verworfen;
        return Gelegt::verworfen;  // nothing new waits, nothing to post
      } else {
        wartend_.push_back({std::move(paket), ankunftNs, naechster_++});
      }
    } else if (wartend_.size() >= grenze && fasseZusammen(paket)) {
      ++zaehler_.zusammengefasst;
      ergebnis = Gelegt::zusammengefasst;
    } else {
      wartend_.push_back({std::move(paket), ankunftNs, naechster_++});
    }
    if (!geplant_) {
      geplant_ = true;
      poste();
    }
    return ergebnis;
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

  // Any thread.
  Zaehler zaehler() const;
  std::size_t wartend() const;

  // Adds the relative movement of `neu` into `alt` and takes its timestamp,
  // when both are moves or both drags of one button with well-formed
  // payloads and the sum stays finite; false (nothing changed) otherwise.
  static bool addiere(Trelvani::EventPacket& alt, const Trelvani::EventPacket& neu);

  // How a move went into another beyond `hoechstens`.
  enum class Summe { keine, gleichlaufend, gewendet };
  // Adds `neu` into `alt` whatever their directions and takes its timestamp,
  // when both are well-formed moves, or drags of one button, with finite
  // values (what the main thread plays); the sum is held within float's
  // range. `gewendet` when they go opposite ways on an axis or the sum was
  // held; `keine` (nothing changed) when they cannot be added.
  static Summe addiereJedenfalls(Trelvani::EventPacket& alt, const Trelvani::EventPacket& neu);
  // Whether `paket` is a move or drag the main thread would play, moving
  // the pointer.
  static bool verschiebt(const Trelvani::EventPacket& paket);

 private:
  // With the lock held: into the newest waiting move, unless a place in line
  // was handed out after it (the merged move would be played before the
  // bytes of that place, though it came after them).
  bool fasseZusammen(const Trelvani::EventPacket& paket);
  // With the lock held, beyond `hoechstens`: into the newest waiting move of
  // its kind among the newest `arten` after every open place; `gewendet`
  // also when it goes across a move of another kind.
  Summe fasseJedenfallsZusammen(const Trelvani::EventPacket& paket);

  mutable std::mutex schloss_;
  std::vector<Eintrag> wartend_;
  std::deque<std::uint64_t> offen_;  // places handed out and not yet done, ascending
  std::uint64_t naechster_ = 1;
  bool geplant_ = false;
  Zaehler zaehler_;
};

}  // namespace TrelvaniLeitung
