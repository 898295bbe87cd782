#include "TrelvaniLeitung/Transport/Vorraumregel.h"

#include "TrelvaniLeitung/Transport/Quellnetz.h"

namespace TrelvaniLeitung {

Vorraumregel::Aufnahme Vorraumregel::nimmAuf(const std::string& quelle, double jetzt, bool eigen) {
  if (jeQuelle_ <= 0 || platz_ <= 0) return {};
  auto netz = eigen ? quelle : Quellnetz::von(quelle);
  Aufnahme a;
  a.ja = true;
  const auto belegt = jeQuelleWartend_.find(netz);
  if (belegt != jeQuelleWartend_.end() && static_cast<int>(belegt->second.size()) >= jeQuelle_) {
    // Its network's longest-waiting place makes way, so that a neighbour in
    // the same network (every device of a home's IPv6 /64) cannot keep the
    // newest attempt out.
    a.verdraengt = *belegt->second.begin();
    a.imAnteil = true;
    entferne(plaetze_.find(*a.verdraengt));
  } else if (wartend() >= platz_) {
    // A trusted host's address is not pushed out by a flood from others:
    // the longest-waiting of the others makes way, as long as there is one.
    const auto weicht = gemein_.empty() ? plaetze_.begin() : plaetze_.find(*gemein_.begin());
    a.verdraengt = weicht->first;
    entferne(weicht);
  }
  a.nummer = naechste_++;
  jeQuelleWartend_[netz].insert(a.nummer);
  if (!eigen) gemein_.insert(a.nummer);
  plaetze_.emplace(a.nummer, Platz{std::move(netz), jetzt});
  return a;
}

void Vorraumregel::geht(Nummer nummer) {
  const auto it = plaetze_.find(nummer);
  if (it != plaetze_.end()) entferne(it);
}

std::vector<Vorraumregel::Nummer> Vorraumregel::abgelaufen(double jetzt) {
  std::vector<Nummer> aus;
  // Arrival order is deadline order (the clock is monotonic).
  while (!plaetze_.empty() && plaetze_.begin()->second.seit + frist_ <= jetzt) {
    aus.push_back(plaetze_.begin()->first);
    entferne(plaetze_.begin());
  }
  return aus;
}

std::optional<double> Vorraumregel::naechsteFrist() const {
  if (plaetze_.empty()) return std::nullopt;
  return plaetze_.begin()->second.seit + frist_;
}

int Vorraumregel::wartend(const std::string& quelle) const {
  const auto it = jeQuelleWartend_.find(Quellnetz::von(quelle));
  return it == jeQuelleWartend_.end() ? 0 : static_cast<int>(it->second.size());
}

void Vorraumregel::entferne(std::map<Nummer, Platz>::iterator it) {
  const auto q = jeQuelleWartend_.find(it->second.netz);
  if (q != jeQuelleWartend_.end()) {
    q->second.erase(it->first);
    if (q->second.empty()) jeQuelleWartend_.erase(q);
  }
  gemein_.erase(it->first);
  plaetze_.erase(it);
}

}  // namespace TrelvaniLeitung
