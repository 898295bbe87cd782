/*
 * The closing time is the only state: a second sleep notice leaves it as it was, and a wake or a
 * late enough tick clears it.
 */
#include "TrelvaniLeitung/Transport/Schlaffenster.h"

namespace TrelvaniLeitung {

bool Schlaffenster::schlafBeginnt(double wachzeit) {
  if (zuSeit) return false;
  zuSeit = wachzeit;
  return true;
}

bool Schlaffenster::aufgewacht() {
  if (!zuSeit) return false;
  zuSeit.reset();
  return true;
}

bool Schlaffenster::takt(double wachzeit) {
  if (!zuSeit || wachzeit - *zuSeit < hoechstens) return false;
  zuSeit.reset();
  return true;
}

}  // namespace TrelvaniLeitung
