#pragma once
// What the client tells the user on its console besides the pairing
// prompt: one line once it listens (after a word when hosts see the name
// cut), the health line for "status", a paired host's coming and going, a
// new host turned away while pairing is closed, and one line with the
// reason at its end. A rule: no I/O, no clock, no thread.
// Values that come from outside (names, paths, a host's name) are made
// single-line and free of control characters, as in the log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"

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
  // The client's name as a host shows it: the part the hello carries,
  // without control characters, composed, and cut to the characters a host
  // keeps.
  static std::string gesehenerName(const std::string& name);
  // "Der Name ist für Hosts zu lang: sie sehen nur seine ersten 64 von 300
  // Zeichen." when a host sees less of the name than there is; none when it
  // sees all of it.
  static std::optional<std::string> namensKuerzung(const std::string& name);
  // "Zustand: " and the health line's fields as key=value.
  static std::string zustand(const TrelvaniLeitung::Protokoll::Felder& felder);
  // "Trelvani-Client beendet: <cause> (why=<reason>)." for the reason the
  // shut-down logs.
  static std::string ende(const std::string& grund);

  // What the start found in the data folder and what it means for the user;
  // each said once, before the start line.
  // The identity was replaced: `sicherung` the old file's new name, `grund`
  // the logged reason.
  static std::string identitaetErsetzt(const std::optional<std::string>& sicherung, const std::string& grund);
  // The trust list did not decode: set aside (true), or left in place
  // because it could not be (false).
  static std::string vertrauenUnlesbar(bool beiseite);
  // The trust list could not be read at all.
  static std::string vertrauenGesperrt();
  // The window settings file was not used: `beiseite` its new name, or
  // none when it stays where it is; `grund` "content" or "read-<code>".
  static std::string einstellungenUnlesbar(const std::optional<std::string>& beiseite, const std::string& grund);
  // The file of the addresses trusted hosts came from did not decode:
  // `beiseite` its new name, or none when it stays where it is.
  static std::string adressenUnlesbar(const std::optional<std::string>& beiseite);
  // A data folder that others may change; none when there is nothing to say.
  static std::optional<std::string> ordnerrechte(const std::string& ordner, const Ablagedatei::Ordnerrechte& rechte);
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
  // What "fenster" without "auf" did: `wort` the further word as written
  // (empty: none), `warOffen` whether the window was open before,
  // `angesagt` whether the prompt says that pairing is closed now (it took
  // hosts until then). Nothing to say for "fenster zu" that the prompt
  // answers.
  static std::optional<std::string> fensterZu(const std::string& zeile, const std::string& wort, bool warOffen,
                                              bool angesagt);
  // "Befehl „<line>“: „<word>“ ist keine Zahl von Sekunden (ab 0); …" for
  // "aufwachen" with a word that is not a number of seconds.
  static std::string aufwachenOhneZahl(const std::string& zeile, const std::string& wort);

  // A trusted host's connection is up (its handshake is done): "Host „<name>“
  // verbindet sich (<address>)."
  static std::string hostKommt(const std::string& name, const std::string& adresse);
  // The session of a trusted host ended: "Verbindung mit Host „<name>“
  // beendet: <cause> (why=<reason>)."
  static std::string hostGeht(const std::string& name, const TrelvaniLeitung::Sitzungsende& grund);
  // A host the client does not trust was turned away in the TLS handshake
  // because pairing takes nobody now: who tried (its key's short pin and its
  // address), why (`warum`: the pairing driver's reason, "window-closed",
  // "locked" or "lock-unknown"; none reads as "window-closed") and how to let
  // it in (`befehlsdatei`: whether a command file takes "fenster auf").
  static std::string hostAbgewiesen(const std::string& pin, const std::string& adresse,
                                    const std::optional<std::string>& warum, bool befehlsdatei);

  // What the console says to a typed line that answers no question.
  enum class Eingabe {
    zuFrueh,      // typed less than a second after the question was shown
    keineAntwort, // a question stands, but the line is neither yes nor no
    keineFrage,   // no question stands
  };
  // `befehlsweg`: the command-file line that answers "ja", when a command
  // file is set.
  static std::string eingabe(Eingabe art, const std::optional<std::string>& befehlsweg);

  // Keeps a flood of command lines (or of connections) from flooding the
  // console: at most `jeSekunde` lines a second; those beyond are counted
  // and named in one line before the next line said.
  struct Befehlsbremse {
    static constexpr int jeSekunde = 20;
    // What the lines are about, for the count of those not shown.
    enum class Art { befehle, verbindungen };
    // What to say for one line at `jetzt` (seconds of one clock).
    std::vector<std::string> sage(std::string zeile, double jetzt);

    Art art = Art::befehle;
    double fensterSeit = 0;
    int imFenster = 0;
    std::size_t uebergangen = 0;
  };
};

}  // namespace TrelvaniWindowsNetz
