/*
 * Passes each call on to the next link unchanged. The two focus calls then report to beiFokus_,
 * which may be empty; reporting second means the callback finds the links behind it already
 * switched over.
 */
#include "TrelvaniWindowsNetz/Prozess/Fokusmelder.h"

namespace TrelvaniWindowsNetz {

TrelvaniFuehrung::Punkt Fokusmelder::fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) {
  const auto punkt = weiter_->fokusErhalten(landepunkt);
  if (beiFokus_) beiFokus_(true);
  return punkt;
}

bool Fokusmelder::spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) {
  return weiter_->spiele(eingabe, zeitMs);
}

void Fokusmelder::fokusVerloren(const std::string& grund) {
  weiter_->fokusVerloren(grund);
  if (beiFokus_) beiFokus_(false);
}

void Fokusmelder::hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) { weiter_->hostVorgabe(vorgabe); }

}  // namespace TrelvaniWindowsNetz
