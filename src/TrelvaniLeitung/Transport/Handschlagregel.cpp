/*
 * Admits handshakes by bookkeeping alone: beginne checks the share, the common bound and the
 * budget and hands out a number, with which the caller later reports bereit or ende. laufende_
 * holds all counted handshakes; the sets and counters per share mirror it and must change together
 * with it, as beginne and entferne do. Each handshake stores its share at the start, so an address
 * remembered later does not move those already running. Nothing here locks, so calls on one object
 * must not overlap.
 */
#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <algorithm>

#include "TrelvaniLeitung/Transport/Quellnetz.h"

namespace TrelvaniLeitung {

Handschlagregel::Beginn Handschlagregel::beginne(const std::string& quelle, double jetzt) {
  // The default verdict alleBelegt goes back. A share of at least 1 also means that a full set
  // below has a first element.
  if (jeQuelle_ <= 0) return {};
  const std::string netz = anteil(quelle);
  const bool eigen = istBewaehrt(quelle);
  Beginn b;
  const int laufen = laufend() - auslaufend_;
  const auto belegt = jeQuelleLaufend_.find(netz);
  if (belegt != jeQuelleLaufend_.end() && static_cast<int>(belegt->second.size()) >= jeQuelle_) {
    // The share's oldest makes way only once it has had its time, and only
    // while the threads that are ending stay within their bounds.
    const auto aeltester = laufende_.find(*belegt->second.begin());
    // This path skips the common bound, since one running handshake replaces another. Only the
    // number of ending ones grows, hence the two bounds on it.
    const auto aus = jeQuelleAuslaufend_.find(netz);
    const int ausHier = aus == jeQuelleAuslaufend_.end() ? 0 : aus->second;
    if (jetzt - aeltester->second.seit < mindestens_ || ausHier >= jeQuelle_ || auslaufend_ >= gesamt_) {
      b.urteil = Urteil::quelleBelegt;
      return b;
    }
    // Only a candidate so far; nothing is changed until the budget has agreed too.
    b.verdraengt = aeltester->first;
  } else if (eigen ? laufen >= gesamt_ + vorbehalt_ : laufend() >= gesamt_) {
    // With the defaults a remembered address is refused at 72 running, not counting those ending,
    // any other at 64 counted in all.
    return b;
  }
  Konto& k = konto(netz, jetzt);
  if (k.stand < 1) {
    // A refused newcomer must not cost the older handshake its slot.
    b.verdraengt.reset();
    b.urteil = Urteil::quelleZuOft;
    return b;
  }
  k.stand -= 1;
  if (b.verdraengt) {
    // The displaced one leaves its share's running set but stays in laufende_ until its thread
    // ends.
    const auto it = laufende_.find(*b.verdraengt);
    jeQuelleLaufend_[netz].erase(it->first);
    it->second.weicht = true;
    ++jeQuelleAuslaufend_[netz];
    ++auslaufend_;
  }
  b.urteil = Urteil::ja;
  b.nummer = naechste_++;
  laufende_.emplace(b.nummer, Lauf{netz, jetzt, false});
  jeQuelleLaufend_[netz].insert(b.nummer);
  return b;
}

Handschlagregel::Konto& Handschlagregel::konto(const std::string& netz, double jetzt) {
  // Cleaning up first keeps the reference returned below valid.
  raeumeKonten(jetzt);
  auto [it, neu] = konten_.try_emplace(netz, Konto{static_cast<double>(stoss_), jetzt});
  Konto& k = it->second;
  if (!neu && jetzt > k.seit) {
    // With the defaults, 4 starts left become 12 after half a second and stop at 16 after two.
    k.stand = std::min(static_cast<double>(stoss_), k.stand + (jetzt - k.seit) * jeSekunde_);
    k.seit = jetzt;
  }
  return k;
}

void Handschlagregel::raeumeKonten(double jetzt) {
  // A budget that has filled up again is as good as none; they are dropped
  // once there are twice as many as after the last clean-up, so the cost
  // stays linear in the starts.
  if (konten_.size() < kontenRaeumenAb_) return;
  std::erase_if(konten_, [&](const auto& e) {
    return e.second.stand + (jetzt - e.second.seit) * jeSekunde_ >= stoss_;
  });
  kontenRaeumenAb_ = std::max<std::size_t>(256, 2 * konten_.size());
}

void Handschlagregel::bereit(Nummer nummer, bool startZurueck) {
  const auto it = laufende_.find(nummer);
  if (it == laufende_.end()) return;
  if (startZurueck) {
    // A missing account had filled up when it was dropped, so there is nothing to give back.
    if (const auto k = konten_.find(it->second.netz); k != konten_.end()) {
      k->second.stand = std::min(static_cast<double>(stoss_), k->second.stand + 1);
    }
  }
  entferne(it);
}

void Handschlagregel::ende(Nummer nummer) {
  const auto it = laufende_.find(nummer);
  if (it != laufende_.end()) entferne(it);
}

bool Handschlagregel::laeuft(Nummer nummer) const {
  const auto it = laufende_.find(nummer);
  return it != laufende_.end() && !it->second.weicht;
}

void Handschlagregel::entferne(std::map<Nummer, Lauf>::iterator it) {
  const std::string& netz = it->second.netz;
  if (it->second.weicht) {
    const auto aus = jeQuelleAuslaufend_.find(netz);
    if (aus != jeQuelleAuslaufend_.end() && --aus->second <= 0) jeQuelleAuslaufend_.erase(aus);
    --auslaufend_;
  } else if (const auto belegt = jeQuelleLaufend_.find(netz); belegt != jeQuelleLaufend_.end()) {
    belegt->second.erase(it->first);
    if (belegt->second.empty()) jeQuelleLaufend_.erase(belegt);
  }
  // Must come last, because netz refers into this entry.
  laufende_.erase(it);
}

void Handschlagregel::bewaehrt(const std::string& quelle, const std::string& pin) {
  const auto it = std::find_if(bewaehrt_.begin(), bewaehrt_.end(), [&](const Bewaehrt& b) { return b.adresse == quelle; });
  Bewaehrt eintrag{quelle, {}};
  // A known address is taken out and put back in front, keeping its pins; beyond the limit the
  // last one drops out.
  if (it != bewaehrt_.end()) {
    eintrag = std::move(*it);
    bewaehrt_.erase(it);
  }
  if (!pin.empty()) {
    std::erase(eintrag.pins, pin);
    eintrag.pins.insert(eintrag.pins.begin(), pin);
    if (eintrag.pins.size() > pinsJeAdresse) eintrag.pins.resize(pinsJeAdresse);
  }
  bewaehrt_.insert(bewaehrt_.begin(), std::move(eintrag));
  if (bewaehrt_.size() > gemerktGrenze) bewaehrt_.pop_back();
}

bool Handschlagregel::istBewaehrt(const std::string& quelle) const {
  return std::any_of(bewaehrt_.begin(), bewaehrt_.end(), [&](const Bewaehrt& b) { return b.adresse == quelle; });
}

bool Handschlagregel::vergiss(const std::string& pin) {
  const std::size_t vorher = bewaehrt_.size();
  bool geaendert = false;
  std::erase_if(bewaehrt_, [&](Bewaehrt& b) {
    if (b.pins.empty()) return true;
    // The erase stands left of the || so that it runs for each address, even after an earlier
    // change.
    geaendert = std::erase(b.pins, pin) > 0 || geaendert;
    return b.pins.empty();
  });
  return geaendert || bewaehrt_.size() != vorher;
}

bool Handschlagregel::behalte(const std::function<bool(const std::string& pin)>& gilt) {
  bool geaendert = false;
  std::erase_if(bewaehrt_, [&](Bewaehrt& b) {
    // Without this line the empty-pins test below would drop these addresses.
    if (b.pins.empty()) return false;
    geaendert = std::erase_if(b.pins, [&](const std::string& p) { return !gilt(p); }) > 0 || geaendert;
    return b.pins.empty();
  });
  return geaendert;
}

std::string Handschlagregel::anteil(const std::string& quelle) const {
  return istBewaehrt(quelle) ? quelle : Quellnetz::von(quelle);
}

int Handschlagregel::laufend(const std::string& quelle) const {
  const auto it = jeQuelleLaufend_.find(anteil(quelle));
  return it == jeQuelleLaufend_.end() ? 0 : static_cast<int>(it->second.size());
}

const char* Handschlagregel::text(Urteil urteil) {
  switch (urteil) {
    case Urteil::ja: return "ok";
    case Urteil::alleBelegt: return "handshakes-busy";
    case Urteil::quelleBelegt: return "handshakes-busy-source";
    case Urteil::quelleZuOft: return "handshakes-busy-rate";
  }
  return "?";
}

}  // namespace TrelvaniLeitung
