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

  bool zwischenablage = false;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;

  // Nothing when the file is missing, unreadable or not acceptable.
  static std::optional<Clienteinstellungen> lade(const std::string& ordner);
  // A JSON object with the optional members "zwischenablage" (boolean; off
  // when missing, as the client's own default) and "kommando" (string;
  // exactly "win" is the Windows key); null counts as missing, other
  // members are ignored.
  static std::optional<Clienteinstellungen> lies(std::string_view daten);
  // The file's content: {"kommando":"strg"|"win","zwischenablage":bool};
  // none when it cannot be encoded.
  std::optional<std::string> daten() const;
  // Creates the folder and replaces the file in one step (temporary file,
  // then rename); true when written. A failure leaves the old file.
  bool sichere(const std::string& ordner) const;

  bool operator==(const Clienteinstellungen&) const = default;
};

}  // namespace TrelvaniWindowsOberflaeche
