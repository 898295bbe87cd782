#pragma once
// The registry as the autostart entry's store: string values of one key
// under the current user's root or, read only, the local machine's.
#include <Win32Fehler.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"

namespace TrelvaniWindowsOberflaeche {

class Win32Registrierung : public Registrierwerte {
 public:
  enum class Wurzel { benutzer, rechner };

  // A failing call: its name and the status.
  class Fehler : public Win32Fehler::Fehlschlag<std::int32_t> {
   public:
    using Fehlschlag::Fehlschlag;
  };
  // Writing or deleting under the local machine's root.
  class NurLesen : public std::exception {
   public:
    const char* what() const noexcept override { return "nur lesen"; }
  };

  Win32Registrierung(std::string schluessel, Wurzel wurzel) : schluessel(std::move(schluessel)), wurzel(wurzel) {}

  std::optional<std::string> lies(const std::string& name) const override;
  void schreibe(const std::string& name, const std::string& wert) override;
  void loesche(const std::string& name) override;

  // Deletes the current user's test key; true when the system reports success.
  static bool entferneTestschluessel();

  const std::string schluessel;
  const Wurzel wurzel;
};

}  // namespace TrelvaniWindowsOberflaeche
