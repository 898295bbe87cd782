#pragma once
// The moves between the UDP receive thread and the main thread. The receive
// thread lays each opened event here; only the first one after the main
// thread emptied the buffer posts a task, so the main queue holds at most one
// task for the whole stream however far the sink falls behind, and a heartbeat
// or an echo behind it waits for one batch, not for every move. The main
// thread takes everything that waits in one go, oldest first.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Trelvani/Protocol/EventPacket.h"

namespace TrelvaniLeitung {

class Ereignisstau {
 public:
  struct Eintrag {
    Trelvani::EventPacket paket;
    std::uint64_t ankunftNs = 0;  // monotonic, when the datagram was opened
  };

  // Receive thread. True when the caller must post the task that takes the
  // batch (none is pending).
  bool lege(Trelvani::EventPacket&& paket, std::uint64_t ankunftNs);
  // Main thread: swaps the waiting entries into `aus` (emptied first, its
  // memory kept for the next batch); the next `lege` posts again.
  void nimm(std::vector<Eintrag>& aus);

  // The clock of `ankunftNs`: monotonic nanoseconds.
  static std::uint64_t jetztNs();

 private:
  std::mutex schloss_;
  std::vector<Eintrag> wartend_;
  bool geplant_ = false;
};

}  // namespace TrelvaniLeitung
