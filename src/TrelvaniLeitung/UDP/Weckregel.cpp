#include "TrelvaniLeitung/UDP/Weckregel.h"

namespace TrelvaniLeitung {

bool Weckregel::gelegt(std::uint64_t jetzt, bool neuerStapel) {
  if (neuerStapel) {
    // A clock that went back (another receive thread after a rebuild) counts as a quiet spell.
    if (abstand_ == 0 || !geweckt_ || jetzt < letzte_ || jetzt - letzte_ >= abstand_) {
      wecke(jetzt);
      return true;
    }
    frist_ = jetzt + abstand_;
    return false;
  }
  if (frist_ != 0 && jetzt >= frist_) {
    wecke(jetzt);
    return true;
  }
  return false;
}

bool Weckregel::fristVorbei(std::uint64_t jetzt) {
  if (frist_ == 0 || jetzt < frist_) return false;
  spaet_ = jetzt - frist_;
  if (spaet_ > spaetGrenzeNs) {
    if (++zuSpaet_ >= zuSpaetInFolge) abstand_ = 0;
  } else {
    zuSpaet_ = 0;
  }
  wecke(jetzt);
  return true;
}

}  // namespace TrelvaniLeitung
