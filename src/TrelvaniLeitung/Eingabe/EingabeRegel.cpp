/*
 * Maps between input paths and their texts, then decides from the path what happens at start and
 * whether a host is turned away. The parser compares against text() for each path in the shared
 * list, so reading and writing cannot drift apart in spelling.
 */
#include "TrelvaniLeitung/Eingabe/EingabeRegel.h"

namespace TrelvaniLeitung {

std::optional<Einspielweg> einspielweg(std::string_view t) {
  for (const auto weg : alleEinspielwege()) {
    if (text(weg) == t) return weg;
  }
  return std::nullopt;
}

std::string text(Einspielweg weg) {
  switch (weg) {
    case Einspielweg::autoWeg: return "auto";
    case Einspielweg::dienst: return "dienst";
    case Einspielweg::protokoll: return "protokoll";
  }
  return "protokoll";
}

const std::vector<Einspielweg>& alleEinspielwege() {
  static const std::vector<Einspielweg> alle = {Einspielweg::autoWeg, Einspielweg::dienst, Einspielweg::protokoll};
  return alle;
}

EingabeRegel::Start EingabeRegel::beimStart(Einspielweg weg, bool dienstErreichbar) {
  switch (weg) {
    // An unreachable service makes autoWeg wait but ends the dienst path.
    case Einspielweg::autoWeg: return dienstErreichbar ? Start::einspielen : Start::warten;
    case Einspielweg::dienst: return dienstErreichbar ? Start::einspielen : Start::abbruch;
    case Einspielweg::protokoll: return Start::nurMitschreiben;
  }
  return Start::abbruch;
}

std::optional<std::string> EingabeRegel::abweisung(Einspielweg weg, bool anbindung, bool bereit) {
  // The protokoll path never refuses; the others need both flags, so anbindung without bereit
  // still yields "no-input".
  if (weg == Einspielweg::protokoll || (anbindung && bereit)) return std::nullopt;
  return "no-input";
}

}  // namespace TrelvaniLeitung
