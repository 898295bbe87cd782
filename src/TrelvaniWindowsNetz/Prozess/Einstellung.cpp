/*
 * Turns the input mode to and from its word and gives a configuration its starting values; the two
 * word functions must stay exact inverses.
 */
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"

#include "TrelvaniWindowsNetz/Start/WindowsProtokoll.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

namespace TrelvaniWindowsNetz {

std::string text(Eingabeweg weg) { return weg == Eingabeweg::system ? "system" : "log"; }

std::optional<Eingabeweg> eingabeweg(std::string_view text) {
  if (text == "system") return Eingabeweg::system;
  if (text == "log") return Eingabeweg::protokoll;
  // No match on case or surrounding blanks: "System" gives nullopt, so the caller has to decide
  // what then applies.
  return std::nullopt;
}

// Only the values taken from other modules are set here; the remaining fields keep their defaults
// from the class.
Einstellung::Einstellung(std::string name, std::string datenOrdner)
    : name(std::move(name)),
      datenOrdner(std::move(datenOrdner)),
      build(WindowsProtokoll::stand()),
      autostartSchluessel(TrelvaniWindowsOberflaeche::Autostart::testSchluessel),
      aktualisierungFeed(TrelvaniWindowsRegeln::Aktualisierung::feedVorgabe) {}

}  // namespace TrelvaniWindowsNetz
