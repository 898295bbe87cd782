/*
 * Decides from two durations alone, without state or clock.
 */
#include "TrelvaniLeitung/Transport/Aufwachregel.h"

#include <cmath>

namespace TrelvaniLeitung::Aufwachregel {

Urteil urteile(double geschlafen, std::optional<double> verbindungUeberSchlaf) {
  if (!std::isfinite(geschlafen) || geschlafen < werbenAb) return {false, false};
  if (!verbindungUeberSchlaf) return {false, true};
  const bool lang = std::isfinite(*verbindungUeberSchlaf) && *verbindungUeberSchlaf >= totzeit;
  // A connection spanning 2 s of sleep keeps everything, one spanning 3 s triggers both.
  return {lang, lang};
}

}  // namespace TrelvaniLeitung::Aufwachregel
