#include "TrelvaniLeitung/Eingabe/EingabeRegel.h"

namespace TrelvaniLeitung {

std::optional<Eingabeweg> eingabeweg(std::string_view t) {
  for (const auto weg : alleEingabewege()) {
    if (text(weg) == t) return weg;
  }
  return std::nullopt;
}

std::string text(Eingabeweg weg) {
  switch (weg) {
    case Eingabeweg::autoWeg: return "auto";
    case Eingabeweg::dienst: return "dienst";
    case Eingabeweg::protokoll: return "protokoll";
  }
  return "protokoll";
}

const std::vector<Eingabeweg>& alleEingabewege() {
  static const std::vector<Eingabeweg> alle = {Eingabeweg::autoWeg, Eingabeweg::dienst, Eingabeweg::protokoll};
  return alle;
}

EingabeRegel::Start EingabeRegel::beimStart(Eingabeweg weg, bool dienstErreichbar) {
  switch (weg) {
    case Eingabeweg::autoWeg: return dienstErreichbar ? Start::einspielen : Start::warten;
    case Eingabeweg::dienst: return dienstErreichbar ? Start::einspielen : Start::abbruch;
    case Eingabeweg::protokoll: return Start::nurMitschreiben;
  }
  return Start::abbruch;
}

std::optional<std::string> EingabeRegel::abweisung(Eingabeweg weg, bool anbindung, bool bereit) {
  if (weg == Eingabeweg::protokoll || (anbindung && bereit)) return std::nullopt;
  return "no-input";
}

}  // namespace TrelvaniLeitung
