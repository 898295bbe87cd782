#pragma once
// The two window choices that outlive the process, kept in
// "einstellungen.json" in the data folder (the file itself: the client's
// Fensterdatei).
#include <optional>
#include <string>
#include <string_view>

#include "TrelvaniWindowsRegeln/Tasten/KommandoZiel.h"

namespace TrelvaniWindowsOberflaeche {

struct Clienteinstellungen {
  static constexpr const char* dateiname = "einstellungen.json";

  bool zwischenablage = false;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;

  // A JSON object with the optional members "zwischenablage" (boolean; off
  // when missing, as the client's own default) and "kommando" (string;
  // exactly "win" is the Windows key); null counts as missing, other
  // members are ignored.
  static std::optional<Clienteinstellungen> lies(std::string_view daten);
  // The file's content: {"kommando":"strg"|"win","zwischenablage":bool};
  // none when it cannot be encoded.
  std::optional<std::string> daten() const;

  bool operator==(const Clienteinstellungen&) const = default;
};

}  // namespace TrelvaniWindowsOberflaeche
