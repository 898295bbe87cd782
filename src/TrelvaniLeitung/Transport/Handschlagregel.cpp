#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <algorithm>

#include "TrelvaniLeitung/Transport/Quellnetz.h"

namespace TrelvaniLeitung {

Handschlagregel::Beginn Handschlagregel::beginne(const std::string& quelle) {
  if (jeQuelle_ <= 0) return {};
  const std::string netz = anteil(quelle);
  Beginn b;
  const auto belegt = jeQuelleLaufend_.find(netz);
  if (belegt != jeQuelleLaufend_.end() && static_cast<int>(belegt->second.size()) >= jeQuelle_) {
    b.verdraengt = *belegt->second.begin();
    entferne(*b.verdraengt);
  } else if (laufend_ >= gesamt_ + (istBewaehrt(quelle) ? vorbehalt_ : 0)) {
    return b;
  }
  b.urteil = Urteil::ja;
  b.nummer = naechste_++;
  laufende_.emplace(b.nummer, netz);
  jeQuelleLaufend_[netz].insert(b.nummer);
  ++laufend_;
  return b;
}

void Handschlagregel::ende(Nummer nummer) { entferne(nummer); }

void Handschlagregel::entferne(Nummer nummer) {
  const auto it = laufende_.find(nummer);
  if (it == laufende_.end()) return;
  const auto netz = jeQuelleLaufend_.find(it->second);
  if (netz != jeQuelleLaufend_.end()) {
    netz->second.erase(nummer);
    if (netz->second.empty()) jeQuelleLaufend_.erase(netz);
  }
  laufende_.erase(it);
  --laufend_;
}

void Handschlagregel::bewaehrt(const std::string& quelle, const std::string& pin) {
  const auto it = std::find_if(bewaehrt_.begin(), bewaehrt_.end(), [&](const Bewaehrt& b) { return b.adresse == quelle; });
  Bewaehrt eintrag{quelle, {}};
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
    geaendert = std::erase(b.pins, pin) > 0 || geaendert;
    return b.pins.empty();
  });
  return geaendert || bewaehrt_.size() != vorher;
}

bool Handschlagregel::behalte(const std::function<bool(const std::string& pin)>& gilt) {
  bool geaendert = false;
  std::erase_if(bewaehrt_, [&](Bewaehrt& b) {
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
  }
  return "?";
}

}  // namespace TrelvaniLeitung
