/*
 * Turns the growing sleep total into reports: tick and wake notice measure against the same
 * `summe` and advance it when they report measured sleep, so whichever comes first takes it.
 */
#include "TrelvaniLeitung/Transport/Schlafuhr.h"

#include <cmath>

namespace TrelvaniLeitung {

std::optional<Schlafuhr::Quelle> Schlafuhr::quelle(std::string_view text) {
  if (text == "system") return Quelle::system;
  if (text == "clock") return Quelle::uhr;
  return std::nullopt;
}

std::optional<Schlafuhr::Meldung> Schlafuhr::probe(double schlafSumme) {
  const double d = schlafSumme - summe;
  if (!std::isfinite(d)) return std::nullopt;
  if (d < 0) {
    summe = schlafSumme;
    return std::nullopt;
  }
  // The base stays put below the threshold, so 0.4 s and then 0.7 s more report as 1.1.
  if (d < schwelle) return std::nullopt;
  summe = schlafSumme;
  const Meldung meldung{d, angekuendigt, Quelle::uhr};
  angekuendigt = false;
  return meldung;
}

std::optional<Schlafuhr::Meldung> Schlafuhr::aufgewacht(double schlafSumme) {
  const double d = schlafSumme - summe;
  const bool war = angekuendigt;
  angekuendigt = false;
  if (std::isfinite(d) && d >= schwelle) {
    summe = schlafSumme;
    return Meldung{d, war, Quelle::system};
  }
  if (std::isfinite(d) && d < 0) summe = schlafSumme;
  // An announced sleep is reported even with nothing measurable, unless a tick already used up the
  // announcement.
  if (war) return Meldung{0, true, Quelle::system};
  return std::nullopt;
}

}  // namespace TrelvaniLeitung
