/*
 * Queues drag moves that arrive ahead of their button's press and releases the queue as a whole,
 * in arrival order. Each drag first flushes overdue moves, so output may mix old moves with the
 * new one.
 */
#include "TrelvaniFuehrung/Ziehriegel.h"

#include <climits>

namespace TrelvaniFuehrung {

void Ziehriegel::gibAus(std::vector<Zug>& out) {
  for (const auto& w : wartend_) out.push_back({w.dx, w.dy});
  wartend_.clear();
}

std::vector<Zug> Ziehriegel::ziehen(std::uint8_t knopf, double dx, double dy, std::uint64_t zeitMs) {
  std::vector<Zug> out = verfallene(zeitMs);
  const auto los = zuletztLos_.find(knopf);
  // A move no later than the button's last release belongs to the finished drag and is not held.
  // Time 0 also bypasses holding.
  const bool halten = zeitMs != 0 && !unten_.count(knopf) && !(los != zuletztLos_.end() && los->second >= zeitMs) &&
                      !durchlass_.count(knopf) && static_cast<int>(wartend_.size()) < hoechstens;
  if (halten) {
    wartend_.push_back({knopf, dx, dy, zeitMs});
    if (zurueckgehalten_ < INT_MAX) ++zurueckgehalten_;
    return out;
  }
  gibAus(out);
  out.push_back({dx, dy});
  return out;
}

std::vector<Zug> Ziehriegel::knopf(std::uint8_t k, bool gedrueckt, std::uint64_t zeitMs) {
  durchlass_.erase(k);
  std::vector<Zug> out;
  if (gedrueckt) {
    unten_.insert(k);
    gibAus(out);
  } else {
    unten_.erase(k);
    zuletztLos_[k] = zeitMs;
  }
  return out;
}

std::vector<Zug> Ziehriegel::verfallene(std::uint64_t jetzt) {
  std::vector<Zug> out;
  if (wartend_.empty()) return out;
  const std::uint64_t aeltester = wartend_.front().zeitMs;
  if (jetzt > aeltester && jetzt - aeltester > hoechstalterMs) {
    // Later drags of these buttons pass straight through until their next press or release.
    for (const auto& w : wartend_) durchlass_.insert(w.knopf);
    gibAus(out);
  }
  return out;
}

void Ziehriegel::vergiss() {
  unten_.clear();
  zuletztLos_.clear();
  wartend_.clear();
  durchlass_.clear();
}

}  // namespace TrelvaniFuehrung
