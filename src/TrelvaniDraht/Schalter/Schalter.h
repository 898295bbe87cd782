#pragma once
// The command line as switches: "--name=value", "--name" (value "1").
// Arguments that are not known switches are kept, whole, as unknown.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TrelvaniDraht {

struct Schalter {
  Schalter(const std::vector<std::string>& argumente, const std::set<std::string>& bekannt);

  // The value of every known switch that was given, by name without "--";
  // a later occurrence wins.
  std::map<std::string, std::string> werte;
  // Every other argument, whole and in command-line order.
  std::vector<std::string> unbekannt;

  std::optional<std::string> text(const std::string& name) const;
  bool gegeben(const std::string& name) const { return werte.count(name) != 0; }
  // Given and, lower-cased, none of "0", "false", "no", "off", "aus".
  bool an(const std::string& name) const;
  // The value as a finite decimal number (sign, fraction and exponent
  // allowed); nothing for anything else, hex, "nan" and "inf" included.
  std::optional<double> zahl(const std::string& name) const;

  // A port from 1 (or 0 when allowed) to 65535: base-10 digits, an optional
  // "+", a "-" only before zeros.
  static std::optional<std::uint16_t> port(const std::optional<std::string>& text, bool nullErlaubt);
  // The line after a usage error, instead of the whole help text, which
  // would push the error out of sight.
  static constexpr const char* hilfeVerweis = "Alle Schalter zeigt --hilfe.";

  // %LOCALAPPDATA%\<produkt>, or <home>\AppData\Local\<produkt> when
  // LOCALAPPDATA is unset or empty; joined with the platform's separator.
  static std::string zustandsOrdner(const std::string& produkt);
};

}  // namespace TrelvaniDraht
