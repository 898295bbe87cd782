/*
 * Stands between the source of host input and the steering and lets a guard decide what passes.
 * Reports and focus changes go to the guard, whose answer is a list of orders; fuehreAus() has
 * befolge() carry them out and then reports the shield state if it changed. Two flags track the
 * focus separately: the session may hold it while the steering has not yet taken it, and spiele()
 * closes that gap with the next input that is let through.
 */
#include "TrelvaniWindowsEingabe/Desktop/Desktopriegel.h"

#include <limits>

namespace TrelvaniWindowsEingabe {

namespace R = TrelvaniWindowsRegeln;
using M = R::Desktopmeldung;
using A = R::Desktopauftrag;

Desktopriegel::Desktopriegel(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter,
                             std::shared_ptr<Riegelfuehrung> fuehrung)
    : weiter_(std::move(weiter)), fuehrung_(std::move(fuehrung)) {}

void Desktopriegel::berichte(Ereignis ereignis) {
  if (beiEreignis) beiEreignis(ereignis);
}

void Desktopriegel::fokusGemeldet(bool fokus) {
  if (beiFokus) beiFokus(fokus);
}

void Desktopriegel::melde(const M& meldung) {
  faden_.expect("Desktopriegel::melde");
  const bool unten = fuehrung_->etwasUnten();
  fuehreAus(waechter_.melde(meldung, unten));
}

TrelvaniFuehrung::Punkt Desktopriegel::fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) {
  faden_.expect("Desktopriegel::fokusErhalten");
  rolleHatFokus_ = true;
  // The guard hears of the grant first, but its orders wait until the steering has been asked or
  // passed over, so they run with fuehrungHatFokus_ already settled.
  const auto auftraege = waechter_.melde(M::fokusErhalten(), false);
  if (abgeschirmt()) {
    berichte({Ereignis::FokusAufgeschoben{"abgeschirmt"}});
    // The steering was not asked for a landing point, so the position it currently assumes is the
    // answer.
    const auto stelle = fuehrung_->position();
    fuehreAus(auftraege);
    fokusGemeldet(true);
    return stelle;
  }
  TrelvaniFuehrung::Punkt gelandet;
  try {
    gelandet = weiter_->fokusErhalten(landepunkt);
  } catch (...) {
    // The grant is kept; the next input tries the steering again.
    berichte({Ereignis::FokusAufgeschoben{"geraet"}});
    if (beiLesefehler) beiLesefehler();
    const auto stelle = fuehrung_->position();
    fuehreAus(auftraege);
    fokusGemeldet(true);
    return stelle;
  }
  fuehrungHatFokus_ = true;
  fuehreAus(auftraege);
  fokusGemeldet(true);
  return gelandet;
}

bool Desktopriegel::spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) {
  faden_.expect("Desktopriegel::spiele");
  if (abgeschirmt()) {
    // Stops at the maximum, since signed overflow would be undefined. Dropped input is still
    // answered with true.
    if (verworfen_ < std::numeric_limits<std::int64_t>::max()) ++verworfen_;
    return true;
  }
  if (!fuehrungHatFokus_) {
    // If this throws, the flag below stays false and the next input tries again.
    weiter_->fokusErhalten(std::nullopt);  // a failure goes to the caller; the input is lost
    fuehrungHatFokus_ = true;
    berichte({Ereignis::FokusNachgeholt{}});
  }
  return weiter_->spiele(eingabe, zeitMs);
}

void Desktopriegel::fokusVerloren(const std::string& grund) {
  faden_.expect("Desktopriegel::fokusVerloren");
  weiter_->fokusVerloren(grund);
  fuehrungHatFokus_ = false;
  rolleHatFokus_ = false;
  fuehreAus(waechter_.melde(M::fokusAbgegeben(), false));
  fokusGemeldet(false);
}

void Desktopriegel::hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) { weiter_->hostVorgabe(vorgabe); }

void Desktopriegel::fuehreAus(const std::vector<A>& auftraege) {
  befolge(auftraege);
  std::optional<Abschirmgrund> lage = waechter_.grund();
  if (!lage && waechter_.erhoehtHinweisSteht) lage = Abschirmgrund::erhoehtesFenster;
  // The outer optional tells "never reported" from "reported as unshielded": the first call with
  // no reason still calls beiLage(none), a second one with no reason stays silent.
  if (!gemeldeteLage_ || *gemeldeteLage_ != lage) {
    gemeldeteLage_ = lage;
    if (beiLage) beiLage(lage);
  }
}

void Desktopriegel::befolge(const std::vector<A>& auftraege) {
  for (const auto& auftrag : auftraege) {
    if (const auto* f = std::get_if<A::FokusAbgeben>(&auftrag.fall)) {
      berichte({Ereignis::Abgabe{f->grund}});
    } else if (const auto* h = std::get_if<A::Hinweis>(&auftrag.fall)) {
      berichte({Ereignis::Hinweis{h->grund}});
    } else if (std::holds_alternative<A::TastenLoesen>(auftrag.fall)) {
      // One order covers both directions. Under a shield, held input is released and what could
      // not be sent is remembered; without one, those owed releases are sent now. An exception is
      // turned into an event, so the remaining orders are still carried out.
      if (waechter_.abgeschirmt()) {
        bool ok = true;
        try {
          fuehrung_->allesLoslassenUndMerken();
        } catch (...) {
          ok = false;
        }
        berichte({Ereignis::Losgelassen{ok}});
      } else {
        std::optional<std::int64_t> offen;
        try {
          offen = fuehrung_->begleicheSchuld();
        } catch (...) {
        }
        berichte({Ereignis::Nachgeloest{offen}});
      }
    } else if (std::holds_alternative<A::EinspielenSperren>(auftrag.fall)) {
      berichte({Ereignis::Sperre{true, waechter_.grund()}});
    } else if (std::holds_alternative<A::EinspielenFreigeben>(auftrag.fall)) {
      berichte({Ereignis::Sperre{false, std::nullopt}});
      // The session still holds the focus: the guard takes it back at once,
      // the steering is told with the next input.
      if (rolleHatFokus_ && !waechter_.hatFokus) befolge(waechter_.melde(M::fokusErhalten(), false));
    } else {
      berichte({Ereignis::Hinweis{std::nullopt}});
    }
  }
}

}  // namespace TrelvaniWindowsEingabe
