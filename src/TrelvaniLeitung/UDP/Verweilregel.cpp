#include "TrelvaniLeitung/UDP/Verweilregel.h"

namespace TrelvaniLeitung {

std::uint64_t Verweilregel::gespielt(std::uint64_t jetzt, std::uint64_t ersteAnkunft) {
  // A batch whose moves waited for the linger's end: was it taken on time?
  if (bis_ != 0 && ersteAnkunft <= bis_ && abstand_ > 0) {
    if (jetzt > bis_ && jetzt - bis_ > spielraum_) {
      if (++zuSpaet_ >= zuSpaetInFolge) abstand_ = 0;
    } else {
      zuSpaet_ = 0;
    }
  }
  // A clock that went back counts as a quiet spell.
  const bool strom = abstand_ > 0 && gespielt_ && jetzt >= letzte_ && jetzt - letzte_ < 2 * abstand_;
  gespielt_ = true;
  letzte_ = jetzt;
  bis_ = strom ? jetzt + (abstand_ - spielraum_) : 0;
  return bis_;
}

}  // namespace TrelvaniLeitung
