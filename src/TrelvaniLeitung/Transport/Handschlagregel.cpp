#include "TrelvaniLeitung/Transport/Handschlagregel.h"

namespace TrelvaniLeitung {

Handschlagregel::Urteil Handschlagregel::beginne(const std::string& quelle) {
  if (laufend_ >= gesamt_) return Urteil::alleBelegt;
  auto& n = jeQuelleLaufend_[quelle];
  if (n >= jeQuelle_) return Urteil::quelleBelegt;
  ++n;
  ++laufend_;
  return Urteil::ja;
}

void Handschlagregel::ende(const std::string& quelle) {
  const auto it = jeQuelleLaufend_.find(quelle);
  if (it == jeQuelleLaufend_.end() || it->second <= 0) return;
  if (--it->second == 0) jeQuelleLaufend_.erase(it);
  --laufend_;
}

int Handschlagregel::laufend(const std::string& quelle) const {
  const auto it = jeQuelleLaufend_.find(quelle);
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
