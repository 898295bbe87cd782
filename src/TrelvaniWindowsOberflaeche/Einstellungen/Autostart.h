#pragma once
// The start-at-sign-in entry: the registry string value "Trelvani" under a
// Run key, whose data starts this program with "--autostart". `Autostart`
// judges whether the value belongs to the running program and writes or
// deletes it through a small store protocol.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungszustand.h"

namespace TrelvaniWindowsOberflaeche {

// One registry key's string values. Failures are thrown.
class Registrierwerte {
 public:
  virtual ~Registrierwerte() = default;
  // None when the key or the value does not exist.
  virtual std::optional<std::string> lies(const std::string& name) const = 0;
  virtual void schreibe(const std::string& name, const std::string& wert) = 0;
  // A missing key or value is no error.
  virtual void loesche(const std::string& name) = 0;
};

struct Autostart {
  static constexpr const char* runSchluessel = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The current user's key that the window writes outside product mode.
  static constexpr const char* testSchluessel = "Software\\TrelvaniTest";
  static constexpr const char* wertname = "Trelvani";
  static constexpr const char* schaltername = "autostart";
  static constexpr const char* schalter = "--autostart";

  std::shared_ptr<Registrierwerte> werte;
  std::string programm;  // the running executable's full path

  // The value's data: "\"<path>\" --autostart"; none for an empty path or
  // one that contains a double quote.
  static std::optional<std::string> befehlszeile(const std::string& programm);
  // The program path of a command line (quoted, or up to the first blank).
  static std::string programmAusBefehlszeile(std::string_view zeile);
  // Same file: "/" and "\" alike, case ignored.
  static bool gleich(std::string_view a, std::string_view b);
  // The switch names ("--x=y" gives "x") after the program path.
  static std::vector<std::string> schalterInBefehlszeile(std::string_view zeile);

  // Never throws: a read failure is `unlesbar`.
  Autostartlage lage() const;
  // Writes or deletes the value; failures are swallowed and show in the
  // state read back afterwards.
  Autostartlage setze(bool an);
};

}  // namespace TrelvaniWindowsOberflaeche
