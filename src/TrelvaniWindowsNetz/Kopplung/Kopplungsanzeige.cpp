#include "TrelvaniWindowsNetz/Kopplung/Kopplungsanzeige.h"

#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"

namespace TrelvaniWindowsNetz {

std::string Kopplungsfrage::zahlGegliedert() const { return TrelvaniEinrichtungRegeln::Kopplungswache::gliedere(zahl); }

std::string text(Kopplungsende e) {
  switch (e) {
    case Kopplungsende::bestaetigt: return "confirmed";
    case Kopplungsende::abgelehnt: return "declined";
    case Kopplungsende::verfallen: return "timeout";
    case Kopplungsende::gesperrt: return "locked";
    case Kopplungsende::geschlossen: return "closed";
    case Kopplungsende::gegenstelleWeg: return "peer-gone";
  }
  return "closed";
}

std::optional<Kopplungsende> kopplungsende(const std::string& t) {
  for (auto e : {Kopplungsende::bestaetigt, Kopplungsende::abgelehnt, Kopplungsende::verfallen, Kopplungsende::gesperrt,
                 Kopplungsende::geschlossen, Kopplungsende::gegenstelleWeg}) {
    if (text(e) == t) return e;
  }
  return std::nullopt;
}

}  // namespace TrelvaniWindowsNetz
