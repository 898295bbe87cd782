#pragma once
// Local-hand reports from the hook thread, coalesced per device class under
// a lock. The first report after a drain wakes the main thread once; the
// main thread drains the buffer with leere().
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "TrelvaniFuehrung/Eingabe.h"

namespace TrelvaniWindowsEingabe {

class Handpuffer {
 public:
  struct Eintrag {
    TrelvaniFuehrung::Geraeteklasse klasse = TrelvaniFuehrung::Geraeteklasse::zeiger;
    std::uint64_t zeitNs = 0;  // the latest report of the class
    std::int64_t anzahl = 0;   // reports since the previous drain
    bool operator==(const Eintrag&) const = default;
  };

  // Replaces the wake callable (empty removes it). It runs on the hook
  // thread, outside the lock, and must return at once.
  void setzeWecker(std::function<void()> wecker);
  // Hook thread: one local-hand report.
  void melde(TrelvaniFuehrung::Geraeteklasse klasse, std::uint64_t zeitNs);
  // Main thread: the pointer entry first, then the keyboard entry; clears both.
  std::vector<Eintrag> leere();

 private:
  struct Stand {
    std::uint64_t zeitNs;
    std::int64_t anzahl;
  };
  std::mutex schloss_;
  std::optional<Stand> zeiger_;
  std::optional<Stand> tastatur_;
  std::function<void()> wecker_;
};

}  // namespace TrelvaniWindowsEingabe
