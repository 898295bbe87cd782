#pragma once
// The client's switches: their names, the readers of their values, and the
// settings record they give.
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TrelvaniDraht/Schalter/Schalter.h"
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"
#include "TrelvaniWindowsRegeln/Start/Produktstart.h"

namespace TrelvaniWindowsNetz::Startangaben {

// The 27 known switch names, in help order.
const std::vector<std::string>& bekannt();
std::set<std::string> bekanntMenge();

std::optional<Eingabeweg> eingabe(const std::string& wert);
std::optional<TrelvaniWindowsRegeln::KommandoZiel> kommando(const std::string& wert);
// "an" or "1" on, "aus" or "0" off, exactly.
std::optional<bool> updatePruefung(const std::string& wert);
// The text when it is an https address with a host part.
std::optional<std::string> updateFeed(const std::string& wert);
// 600 s for the bare switch, else a whole number of seconds from 30 to 3600.
std::optional<double> koppelfrist(const std::string& wert, bool ohneWert);
// "--datenordner" (neu) or the older "--daten" (alt), else the default;
// nothing for two different folders or a bare switch.
std::optional<std::string> datenordner(const std::optional<std::string>& neu, const std::optional<std::string>& alt,
                                       const std::string& vorgabe);

// A usage error: its text goes to standard error with the help text, exit 64.
struct Nutzungsfehler {
  std::string text;
  bool operator==(const Nutzungsfehler&) const = default;
};

// The settings record of a start from its switches (the whole argument
// list is needed to tell "--koppeln" from "--koppeln=1"), the product-start
// decision, the computer name read and the default data folder. Reads the
// saved window choices when the window is on.
std::variant<Einstellung, Nutzungsfehler> einstellung(const TrelvaniDraht::Schalter& schalter,
                                                      const std::vector<std::string>& argumente,
                                                      const TrelvaniWindowsRegeln::Produktstart& produkt,
                                                      const TrelvaniWindowsRegeln::Rechnername::Meldename& gelesen,
                                                      const std::string& vorgabeOrdner);

}  // namespace TrelvaniWindowsNetz::Startangaben
