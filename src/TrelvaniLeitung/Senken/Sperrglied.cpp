/*
 * Puts the remote-pointer lock in front of the chain: spiele() drops or forwards, and the other
 * calls go straight through. The lock expires without a signal, so the next event that passes is
 * what reports it.
 */
#include "TrelvaniLeitung/Senken/Sperrglied.h"

namespace TrelvaniLeitung {

Sperrglied::Sperrglied(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter, const Trelvani::Clock& uhr,
                       double dauerSekunden)
    : weiter_(std::move(weiter)), uhr_(uhr), sperre_(dauerSekunden) {}

TrelvaniFuehrung::Punkt Sperrglied::fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) {
  return weiter_->fokusErhalten(landepunkt);
}

bool Sperrglied::spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) {
  const auto t = uhr_.now();
  if (sperre_.verwirft(eingabe, t)) return false;
  // Keys also get past verwirft() while the lock is active, hence the second check. Both use the
  // same instant t, so they cannot disagree.
  if (sperre_.bis && !sperre_.aktiv(t)) loese("expired");
  return weiter_->spiele(eingabe, zeitMs);
}

void Sperrglied::fokusVerloren(const std::string& grund) { weiter_->fokusVerloren(grund); }

void Sperrglied::hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) { weiter_->hostVorgabe(vorgabe); }

void Sperrglied::loese(const std::string& warum) {
  if (!sperre_.bis) return;
  const int verworfen = sperre_.loese();
  // The lock is already cleared here, so the callback may arm it again without losing that.
  if (beiLoesung) beiLoesung(warum, verworfen);
}

}  // namespace TrelvaniLeitung
