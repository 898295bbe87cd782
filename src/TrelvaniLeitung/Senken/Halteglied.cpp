/*
 * Keeps the record of held keys, buttons and modifier bits while handing each call to the next
 * link. Only spiele() changes the record on the way through; focus calls leave it alone, and
 * lassLos() is what empties it.
 */
#include "TrelvaniLeitung/Senken/Halteglied.h"

#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung {

using TrelvaniFuehrung::Eingabe;

TrelvaniFuehrung::Punkt Halteglied::fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) {
  return weiter_->fokusErhalten(landepunkt);
}

bool Halteglied::spiele(const Eingabe& eingabe, std::uint64_t zeitMs) {
  // Recorded before the next link answers, so a press counts as held even when that link returns
  // false.
  merke(eingabe);
  return weiter_->spiele(eingabe, zeitMs);
}

void Halteglied::fokusVerloren(const std::string& grund) { weiter_->fokusVerloren(grund); }

void Halteglied::hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) { weiter_->hostVorgabe(vorgabe); }

void Halteglied::merke(const Eingabe& eingabe) {
  if (const auto* m = eingabe.als<Eingabe::Maustaste>()) {
    if (m->gedrueckt) {
      knoepfe_.insert(m->taste);
    } else {
      // Erasing a button that was never recorded does nothing, and a repeated press adds no second
      // entry.
      knoepfe_.erase(m->taste);
    }
  } else if (const auto* t = eingabe.als<Eingabe::Taste>()) {
    if (t->gedrueckt) {
      tasten_.insert(t->code);
    } else {
      tasten_.erase(t->code);
    }
    // Replaces all bits, so a key event with 0 clears earlier modifiers.
    modifier_ = t->modifier;
  } else if (const auto* mo = eingabe.als<Eingabe::Modifier>()) {
    modifier_ = mo->bits;
  }
}

void Halteglied::lassLos(const std::string& warum) {
  if (!tasten_.empty() || !knoepfe_.empty() || modifier_ != 0) {
    // Must precede the clearing below, which would zero the counts.
    Protokoll::ereignis("inject.release", {{"why", warum},
                                           {"keys", std::to_string(tasten_.size())},
                                           {"buttons", std::to_string(knoepfe_.size())},
                                           {"mods", modifier_ != 0 ? "1" : "0"}});
  }
  tasten_.clear();
  knoepfe_.clear();
  modifier_ = 0;
}

}  // namespace TrelvaniLeitung
