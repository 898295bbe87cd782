/*
 * Translates pairing values into text: the grouped number, a short English word for each outcome,
 * and a German reason why the list of paired machines was not saved. The outcome words can be read
 * back, the reasons cannot.
 */
#include "TrelvaniWindowsNetz/Kopplung/Kopplungsanzeige.h"

#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"

namespace TrelvaniWindowsNetz {

std::string Kopplungsfrage::zahlGegliedert() const { return TrelvaniEinrichtungRegeln::Kopplungswache::gliedere(zahl); }

// The words must stay distinct, because `kopplungsende` finds an outcome by comparing them.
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

// Each reason is a clause without a full stop, as callers set it inside a longer sentence.
std::string grund(TrelvaniLeitung::Ungesichert ungesichert) {
  switch (ungesichert) {
    case TrelvaniLeitung::Ungesichert::schreibfehler:
      return "die Liste der gekoppelten Rechner (vertrauen.json) ließ sich im Datenordner nicht speichern";
    case TrelvaniLeitung::Ungesichert::unlesbarBehalten:
      return "die gespeicherte Liste der gekoppelten Rechner (vertrauen.json) ist unlesbar und wird nicht "
             "überschrieben";
    case TrelvaniLeitung::Ungesichert::neuereVersion:
      return "die Liste der gekoppelten Rechner (vertrauen.json) stammt von einer neueren Version und wird nicht "
             "überschrieben";
  }
  return "die Liste der gekoppelten Rechner ließ sich nicht speichern";
}

// Matches exactly, so "Timeout" gives none. A new outcome must be added to this list as well, or
// its word is not recognised.
std::optional<Kopplungsende> kopplungsende(const std::string& t) {
  for (auto e : {Kopplungsende::bestaetigt, Kopplungsende::abgelehnt, Kopplungsende::verfallen, Kopplungsende::gesperrt,
                 Kopplungsende::geschlossen, Kopplungsende::gegenstelleWeg}) {
    if (text(e) == t) return e;
  }
  return std::nullopt;
}

}  // namespace TrelvaniWindowsNetz
