#pragma once
// What the client tells the user on its console besides the pairing
// prompt: one line once it listens, the health line for "status", and one
// line with the reason at its end. A rule: no I/O, no clock, no thread.
// Values that come from outside (names, paths, a host's name) are made
// single-line and free of control characters, as in the log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"

namespace TrelvaniWindowsNetz {

struct Konsolenzeilen {
  struct Start {
    std::string name;
    std::uint16_t tcpPort = 0;
    std::uint16_t udpPort = 0;
    Eingabeweg eingabe = Eingabeweg::protokoll;
    std::optional<std::string> protokoll;  // the log file; none without one
    std::optional<std::string> beworben;   // the advertised name, with advertising
    std::string werbeart;                  // the advertising mode ("mess", "echt")
  };

  // "Trelvani-Client „pc“ läuft: TCP 47265, UDP 47266, Eingabe log (nur
  // mitschreiben), Protokoll <file>." with the advertised name before the
  // log file when advertising.
  static std::string start(const Start& s);
  // "Zustand: " and the health line's fields as key=value.
  static std::string zustand(const TrelvaniLeitung::Protokoll::Felder& felder);
  // "Trelvani-Client beendet: <cause> (why=<reason>)." for the reason the
  // shut-down logs.
  static std::string ende(const std::string& grund);

  // Commands that were not carried out, or not as written: one line each,
  // saying what was not done and why; the log keeps its events.
  //
  // "Befehl „<line>“ unbekannt, nichts ausgeführt. Befehle: <forms>."
  static std::string befehlUnbekannt(const std::string& zeile, const std::vector<std::string>& formen);
  // "Befehl „<line>“ abgelehnt: <cause> (why=<code>)." for a refusal code
  // of the pairing driver or "update-off".
  static std::string befehlAbgelehnt(const std::string& zeile, const std::string& warum);
  // "Befehl „<line>“: „<word>“ ist nicht <form>; <what is done instead>."
  // for a further word the command does not know.
  static std::string befehlAngabe(const std::string& zeile, const std::string& wort, const std::string& form,
                                  const std::string& stattdessen);
  // "Befehl „<line>“: „<words>“ übergangen; <command> nimmt <none|only
  // form>." for words beyond those the command takes.
  static std::string befehlRest(const std::string& zeile, const std::vector<std::string>& worte, std::size_t genommen,
                                const std::string& form);
  // "Befehl „<line>“: keine Verbindung zu einem Host, nichts ausgeführt."
  static std::string befehlOhneSitzung(const std::string& zeile);

  // What the console says to a typed line that answers no question.
  enum class Eingabe {
    zuFrueh,      // typed less than a second after the question was shown
    keineAntwort, // a question stands, but the line is neither yes nor no
    keineFrage,   // no question stands
  };
  // `befehlsweg`: the command-file line that answers "ja", when a command
  // file is set.
  static std::string eingabe(Eingabe art, const std::optional<std::string>& befehlsweg);

  // Keeps a flood of command lines from flooding the console: at most
  // `jeSekunde` lines about commands a second; those beyond are counted
  // and named in one line before the next line said.
  struct Befehlsbremse {
    static constexpr int jeSekunde = 20;
    // What to say for one line at `jetzt` (seconds of one clock).
    std::vector<std::string> sage(std::string zeile, double jetzt);

    double fensterSeit = 0;
    int imFenster = 0;
    std::size_t uebergangen = 0;
  };
};

}  // namespace TrelvaniWindowsNetz
