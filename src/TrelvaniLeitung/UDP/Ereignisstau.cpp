#include "TrelvaniLeitung/UDP/Ereignisstau.h"

#include <chrono>
#include <utility>

namespace TrelvaniLeitung {

bool Ereignisstau::lege(Trelvani::EventPacket&& paket, std::uint64_t ankunftNs) {
  std::lock_guard guard(schloss_);
  wartend_.push_back({std::move(paket), ankunftNs});
  return !std::exchange(geplant_, true);
}

void Ereignisstau::nimm(std::vector<Eintrag>& aus) {
  aus.clear();
  std::lock_guard guard(schloss_);
  std::swap(aus, wartend_);
  geplant_ = false;
}

std::uint64_t Ereignisstau::jetztNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace TrelvaniLeitung
