#include "TrelvaniLeitung/Transport/Handschlagregel.h"

#include <algorithm>

#include "TrelvaniLeitung/Transport/Quellnetz.h"

namespace TrelvaniLeitung {

Handschlagregel::Urteil Handschlagregel::beginne(const std::string& quelle) {
  if (laufend_ >= gesamt_ + (istBewaehrt(quelle) ? vorbehalt_ : 0)) return Urteil::alleBelegt;
  auto& n = jeQuelleLaufend_[anteil(quelle)];
  if (n >= jeQuelle_) return Urteil::quelleBelegt;
  ++n;
  ++laufend_;
  return Urteil::ja;
}

void Handschlagregel::ende(const std::string& quelle) {
  // The address may have become trusted since its handshake began.
  auto it = jeQuelleLaufend_.find(quelle);
  if (it == jeQuelleLaufend_.end()) it = jeQuelleLaufend_.find(Quellnetz::von(quelle));
  if (it == jeQuelleLaufend_.end() || it->second <= 0) return;
  if (--it->second == 0) jeQuelleLaufend_.erase(it);
  --laufend_;
}

void Handschlagregel::bewaehrt(const std::string& quelle) {
  const auto it = std::find(bewaehrt_.begin(), bewaehrt_.end(), quelle);
  if (it != bewaehrt_.end()) bewaehrt_.erase(it);
  bewaehrt_.insert(bewaehrt_.begin(), quelle);
  if (bewaehrt_.size() > gemerktGrenze) bewaehrt_.pop_back();
}

bool Handschlagregel::istBewaehrt(const std::string& quelle) const {
  return std::find(bewaehrt_.begin(), bewaehrt_.end(), quelle) != bewaehrt_.end();
}

std::string Handschlagregel::anteil(const std::string& quelle) const {
  return istBewaehrt(quelle) ? quelle : Quellnetz::von(quelle);
}

int Handschlagregel::laufend(const std::string& quelle) const {
  const auto it = jeQuelleLaufend_.find(anteil(quelle));
  return it == jeQuelleLaufend_.end() ? 0 : it->second;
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
