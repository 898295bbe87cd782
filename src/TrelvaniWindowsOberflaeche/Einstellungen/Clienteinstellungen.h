#pragma once
// The two window choices that outlive the process, kept in
// "einstellungen.json" in the data folder (the file itself: the client's
// Fensterdatei).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TrelvaniWindowsRegeln/Tasten/KommandoZiel.h"

namespace TrelvaniWindowsOberflaeche {

struct Clienteinstellungen {
  static constexpr const char* dateiname = "einstellungen.json";

  // What a read file held that this version does not understand.
  struct Befund {
    enum class Art {
      wert,     // a known member with a value this version does not know ("kommando":"alt")
      null,     // a known member that is null
      unbekannt  // a member this version does not know (a newer one's, or misspelled)
    };
    std::string schluessel;  // the member's name as in the file
    Art art;
    bool operator==(const Befund&) const = default;
  };

  Clienteinstellungen() = default;
  Clienteinstellungen(bool zwischenablage, TrelvaniWindowsRegeln::KommandoZiel kommando)
      : zwischenablage(zwischenablage), kommando(kommando) {}

  bool zwischenablage = false;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
  // From `lies`: the file's members that this version does not understand,
  // as a compact JSON object (empty: none). `daten` writes them again, so a
  // save keeps what a newer version meant. A known member's value is kept
  // until the user makes that choice (`waehleKommando`,
  // `waehleZwischenablage`), whatever the choice is, and never while this
  // value holds another than the default that stood in for it.
  std::string fremd;
  std::vector<Befund> befunde;  // sorted by member name

  // A JSON object with the optional members "zwischenablage" (boolean; off
  // when missing, as the client's own default) and "kommando" (string;
  // exactly "win" is the Windows key, "strg" the Ctrl key); null or another
  // text counts as missing and is noted in `befunde`, as is every other
  // member. A member of the wrong type makes the file unusable.
  static std::optional<Clienteinstellungen> lies(std::string_view daten);
  // The user's choice: sets the value and drops the file's kept value of
  // that member, so the next save writes the choice even when it is the
  // default.
  void waehleKommando(TrelvaniWindowsRegeln::KommandoZiel ziel);
  void waehleZwischenablage(bool an);
  // The file's content: {"kommando":"strg"|"win","zwischenablage":bool}
  // with the kept members of `fremd`, keys sorted, compact; none when it
  // cannot be encoded.
  std::optional<std::string> daten() const;

  bool operator==(const Clienteinstellungen&) const = default;
};

// "value", "null", "member".
std::string text(Clienteinstellungen::Befund::Art art);

}  // namespace TrelvaniWindowsOberflaeche
