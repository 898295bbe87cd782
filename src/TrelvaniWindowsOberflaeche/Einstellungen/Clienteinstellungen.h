#pragma once
// The two window choices that outlive the process, kept in
// "einstellungen.json" in the data folder.
#include <optional>
#include <string>
#include <string_view>

#include "TrelvaniWindowsRegeln/Tasten/KommandoZiel.h"

namespace TrelvaniWindowsOberflaeche {

struct Clienteinstellungen {
  static constexpr const char* dateiname = "einstellungen.json";

  bool zwischenablage = true;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;

  // Nothing when the file is missing, unreadable or not acceptable.
  static std::optional<Clienteinstellungen> lade(const std::string& ordner);
  // A JSON object with the optional members "zwischenablage" (boolean) and
  // "kommando" (string; exactly "win" is the Windows key); null counts as
  // missing, other members are ignored.
  static std::optional<Clienteinstellungen> lies(std::string_view daten);

  bool operator==(const Clienteinstellungen&) const = default;
};

}  // namespace TrelvaniWindowsOberflaeche
