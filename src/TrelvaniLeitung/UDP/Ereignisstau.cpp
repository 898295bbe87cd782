#include "TrelvaniLeitung/UDP/Ereignisstau.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <utility>

namespace TrelvaniLeitung {

void Ereignisstau::nimm(std::vector<Eintrag>& aus) {
  aus.clear();
  std::lock_guard guard(schloss_);
  geplant_ = false;
  const std::uint64_t grenze = offen_.empty() ? std::numeric_limits<std::uint64_t>::max() : offen_.front();
  const auto ende = std::find_if(wartend_.begin(), wartend_.end(), [&](const Eintrag& e) { return e.platz > grenze; });
  if (ende == wartend_.end()) {
    std::swap(aus, wartend_);
    return;
  }
  aus.insert(aus.end(), std::make_move_iterator(wartend_.begin()), std::make_move_iterator(ende));
  wartend_.erase(wartend_.begin(), ende);
}

void Ereignisstau::erledigt(std::uint64_t platz) {
  std::lock_guard guard(schloss_);
  if (const auto it = std::find(offen_.begin(), offen_.end(), platz); it != offen_.end()) offen_.erase(it);
}

std::uint64_t Ereignisstau::jetztNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace TrelvaniLeitung
