/*
 * Builds the German lines the client shows on its console; the builders only return text, and
 * printing is left to the caller. Where a cause arrives as a code, a table or a branch supplies
 * the wording, an unlisted code appears as "Grund ...", and the raw code stays readable behind
 * "why=". An empty optional means that there is nothing to say. Befehlsbremse is the one part here
 * that carries state from call to call: lines go through its sage, which returns what may be shown
 * now.
 */
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"

#include <limits>
#include <map>

#include "Trelvani/Diagnostics/LogText.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsNetz {

namespace {

// Used for text that comes from elsewhere, such as names, addresses, command lines and reason
// codes. Fixed wording and the descriptions of a command's form are inserted without it.
std::string sauber(const std::string& text) { return Trelvani::LogText::escapeValue(text); }

// A host refuses a hello whose name is not UTF-8; shown, such a name reads
// with U+FFFD in place of each broken sequence.
std::string alsUtf8(const std::string& name) {
  // A valid name is returned as it is; only a broken one is decoded to scalars and encoded again.
  return Trelvani::Text::isValidUtf8(name) ? name : Trelvani::Text::utf8(Trelvani::Text::scalars(name));
}

}  // namespace

// Follows the name's way to a host: made valid UTF-8, encoded as the hello carries it, then
// sanitized for display. The order matters, because the length limit applies to the encoded name
// before it is cleaned.
std::string Konsolenzeilen::gesehenerName(const std::string& name) {
  return Trelvani::HelloDisplayName::sanitize(Trelvani::HelloBodyV2::encodedName(alsUtf8(name)));
}

std::optional<std::string> Konsolenzeilen::namensKuerzung(const std::string& name) {
  const std::string gesehen = gesehenerName(name);
  // The same cleaning with the length limit lifted. Comparing two cleaned names means that removed
  // characters alone do not trigger the notice, only a real loss of length.
  const std::string ganz = Trelvani::HelloDisplayName::sanitize(alsUtf8(name), std::numeric_limits<std::size_t>::max());
  if (gesehen == ganz) return std::nullopt;
  // Both counts are in characters as a reader sees them, not bytes: if 40 of 50 survive, the line
  // says "ersten 40 von 50 Zeichen".
  return "Der Name ist für Hosts zu lang: sie sehen nur seine ersten " +
         std::to_string(Trelvani::Text::characterCount(gesehen)) + " von " +
         std::to_string(Trelvani::Text::characterCount(ganz)) + " Zeichen.";
}

std::string Konsolenzeilen::start(const Start& s) {
  std::string zeile = "Trelvani-Client „" + sauber(s.name) + "“ läuft: TCP " + std::to_string(s.tcpPort) + ", UDP " +
                      std::to_string(s.udpPort) + ", Eingabe " +
                      (s.eingabe == Eingabeweg::system ? "system (SendInput)" : "log (nur mitschreiben)");
  // The advertising part appears only when a name is advertised, and werbeart is shown only with
  // it; a missing log, in contrast, is stated as "keins".
  if (s.beworben) zeile += ", bekannt gemacht als „" + sauber(*s.beworben) + "“ (" + sauber(s.werbeart) + ")";
  zeile += ", Protokoll " + (s.protokoll ? sauber(*s.protokoll) : std::string("keins")) + ".";
  return zeile;
}

std::string Konsolenzeilen::zustand(const TrelvaniLeitung::Protokoll::Felder& felder) {
  std::string zeile = "Zustand:";
  // Fields keep the order they are given in, each added as " name=value"; only the value is
  // escaped, so field names must be plain words.
  for (const auto& [name, wert] : felder) zeile += " " + name + "=" + sauber(wert);
  return zeile;
}

// Expects the text of an Endanlass. For a console event that is "console-" plus the event's word,
// so the table needs an entry for each such combination, and a new cause without one is shown by
// its code.
std::string Konsolenzeilen::ende(const std::string& grund) {
  static const std::map<std::string, std::string> ursachen = {
      {"command", "Befehl „ende“"},
      {"console-ctrl-c", "Strg+C"},
      {"console-ctrl-break", "Strg+Pause"},
      {"console-close", "Konsole geschlossen"},
      {"console-logoff", "Abmeldung"},
      {"console-shutdown", "Herunterfahren"},
      {"menu", "„Beenden“ im Menü"},
      {"window-close", "Fenster geschlossen"},
      {"window-endsession", "die Windows-Sitzung endet"},
      {"clip-close", "Fenster der Zwischenablage geschlossen"},
      {"desk-close", "Fenster der Desktop-Wache geschlossen"},
  };
  const auto it = ursachen.find(grund);
  const std::string ursache = it == ursachen.end() ? "Grund " + sauber(grund) : it->second;
  return "Trelvani-Client beendet: " + ursache + " (why=" + sauber(grund) + ").";
}

// ---------------------------------------------------------------------------
// What the start found in the data folder

namespace {
// Shared by the identity and the trust message, so that both name the same consequence in the same
// words.
constexpr const char* kNeuKoppeln = "gekoppelte Macs müssen neu gekoppelt werden";
}  // namespace

// Without a set-aside copy the clause about the old file drops out and the rest of the sentence
// still reads on.
std::string Konsolenzeilen::identitaetErsetzt(const std::optional<std::string>& sicherung, const std::string& grund) {
  return "Achtung: die Identität dieses Rechners (identitaet.json) ließ sich nicht mehr verwenden (why=" + sauber(grund) +
         ") und wurde durch eine neue ersetzt" +
         (sicherung ? "; die alte liegt als „" + sauber(*sicherung) + "“ im Datenordner" : std::string()) +
         ". Die Macs erkennen diesen Rechner nicht wieder: " + kNeuKoppeln + ".";
}

// Only words the outcome; the flag must match what was done with the file. Set aside, the list
// starts empty; left in place, the message says that new pairings last for this run only.
std::string Konsolenzeilen::vertrauenUnlesbar(bool beiseite) {
  if (beiseite) {
    // The std::string is needed: the literal and kNeuKoppeln are both character pointers, which +
    // cannot join.
    return std::string("Achtung: die Liste der gekoppelten Macs (vertrauen.json) war unlesbar und liegt nun als "
                       "vertrauen.unlesbar-….json im Datenordner; die Liste beginnt leer: ") +
           kNeuKoppeln + ".";
  }
  return "Achtung: die Liste der gekoppelten Macs (vertrauen.json) ist unlesbar und ließ sich nicht beiseitelegen; sie "
         "bleibt unberührt, kein Mac gilt als gekoppelt, und neue Kopplungen gelten nur bis zum Ende dieses Laufs.";
}

// For a file that could not be read, as against one whose content was unusable: it points to the
// log entry for the cause and mentions no attempt to set the file aside.
std::string Konsolenzeilen::vertrauenGesperrt() {
  return "Achtung: die Liste der gekoppelten Macs (vertrauen.json) lässt sich nicht lesen (siehe trust.load.fail im "
         "Protokoll); sie bleibt unberührt, kein Mac gilt als gekoppelt, und neue Kopplungen gelten nur bis zum Ende "
         "dieses Laufs.";
}

// The reason is shown only when the file stays in place. That is also the case in which changes
// made in the window are not saved, so the two messages must not be swapped.
std::string Konsolenzeilen::einstellungenUnlesbar(const std::optional<std::string>& beiseite, const std::string& grund) {
  if (beiseite) {
    return "Die Fenstereinstellungen (einstellungen.json) waren unlesbar und liegen nun als „" + sauber(*beiseite) +
           "“ im Datenordner; es gelten die Vorgaben, bis sie im Fenster neu gewählt werden.";
  }
  return "Die Fenstereinstellungen (einstellungen.json) lassen sich nicht verwenden (why=" + sauber(grund) +
         "); sie bleiben unberührt, es gelten die Vorgaben, und Änderungen im Fenster werden nicht gespeichert.";
}

// The same two outcomes for the remembered addresses. With a copy set aside the list starts empty
// and fills again as Macs sign in; without one the file is not written during this run.
std::string Konsolenzeilen::adressenUnlesbar(const std::optional<std::string>& beiseite) {
  if (beiseite) {
    return "Die gemerkten Adressen der gekoppelten Macs (vertrauen-adressen.json) waren unlesbar und liegen nun als „" +
           sauber(*beiseite) +
           "“ im Datenordner; die Liste beginnt leer, und ein Mac hat seine vorbehaltenen Verbindungsplätze erst "
           "wieder, wenn er sich angemeldet hat.";
  }
  return "Die gemerkten Adressen der gekoppelten Macs (vertrauen-adressen.json) sind unlesbar und ließen sich nicht "
         "beiseitelegen; sie bleiben unberührt und werden in diesem Lauf nicht geschrieben.";
}

// Speaks up for a folder owned by another account or one left open to others; in the remaining
// cases it returns nullopt and the console stays quiet.
std::optional<std::string> Konsolenzeilen::ordnerrechte(const std::string& ordner, const Ablagedatei::Ordnerrechte& rechte) {
  using F = Ablagedatei::Ordnerrechte::Fall;
  const std::string modus = Ablagedatei::modusText(rechte.modus);
  if (rechte.fall == F::fremd) {
    return "Achtung: der Datenordner " + sauber(ordner) + " gehört einem anderen Konto (Modus " + modus +
           "); wer ihn ändern kann, kann bestimmen, welche Macs als gekoppelt gelten. Bitte einen eigenen Ordner nennen.";
  }
  if (rechte.fall == F::offen) {
    return "Achtung: der Datenordner " + sauber(ordner) + " ist für andere Konten offen (Modus " + modus +
           ") und ließ sich nicht auf 0700 setzen; wer ihn ändern kann, kann bestimmen, welche Macs als gekoppelt gelten.";
  }
  return std::nullopt;
}

namespace {

// The common head of the replies to a command, quoting the whole line as it was given.
std::string befehl(const std::string& zeile) { return "Befehl „" + sauber(zeile) + "“"; }

}  // namespace

std::string Konsolenzeilen::befehlUnbekannt(const std::string& zeile, const std::vector<std::string>& formen) {
  std::string liste;
  // The separator goes before each form except the first, so the list neither starts nor ends with
  // a comma.
  for (const auto& f : formen) liste += (liste.empty() ? "" : ", ") + f;
  return befehl(zeile) + " unbekannt, nichts ausgeführt. Befehle: " + liste + ".";
}

// warum is the refusal's code. A code added elsewhere needs an entry here to get its own wording;
// until then the line shows the code itself.
std::string Konsolenzeilen::befehlAbgelehnt(const std::string& zeile, const std::string& warum) {
  static const std::map<std::string, std::string> ursachen = {
      {"no-request", "keine Kopplungsfrage offen"},
      {"locked", "der Bildschirm ist gesperrt"},
      {"lock-unknown", "ob der Bildschirm gesperrt ist, lässt sich nicht feststellen"},
      {"window-closed", "das Kopplungsfenster ist zu"},
      {"busy", "eine andere Kopplung läuft"},
      {"wrong-code", "der Zahlencode passt nicht zur offenen Frage"},
      {"expired", "die Kopplungsfrage ist verfallen"},
      {"ended", "die Kopplung ist beendet"},
      {"update-off", "die Prüfung auf neue Versionen ist aus (--update-pruefung)"},
  };
  const auto it = ursachen.find(warum);
  const std::string ursache = it == ursachen.end() ? "Grund " + sauber(warum) : it->second;
  return befehl(zeile) + " abgelehnt: " + ursache + " (why=" + sauber(warum) + ").";
}

// For an argument that does not fit: form describes what would have been accepted, stattdessen
// what happens instead. Both are finished phrases from the caller and go in unchanged.
std::string Konsolenzeilen::befehlAngabe(const std::string& zeile, const std::string& wort, const std::string& form,
                                         const std::string& stattdessen) {
  return befehl(zeile) + ": „" + sauber(wort) + "“ ist nicht " + form + "; " + stattdessen + ".";
}

std::string Konsolenzeilen::befehlRest(const std::string& zeile, const std::vector<std::string>& worte,
                                       std::size_t genommen, const std::string& form) {
  std::string rest;
  // genommen counts the words already used, the command word included. From "trennen jetzt bitte"
  // with genommen 1 the rest is "jetzt bitte", and with an empty form the line ends "trennen nimmt
  // keine Angabe."
  for (std::size_t i = genommen; i < worte.size(); ++i) rest += (rest.empty() ? "" : " ") + worte[i];
  // Guards against an empty word list, where worte[0] would be undefined.
  const std::string wort = worte.empty() ? std::string() : sauber(worte[0]);
  return befehl(zeile) + ": „" + sauber(rest) + "“ übergangen; " + wort + " nimmt " +
         (form.empty() ? std::string("keine Angabe") : "nur " + form) + ".";
}

std::string Konsolenzeilen::befehlOhneSitzung(const std::string& zeile) {
  return befehl(zeile) + ": keine Verbindung zu einem Host, nichts ausgeführt.";
}

// Covers each way to a closed pairing window: "zu", no argument, or a word that is neither "auf"
// nor "zu" and is read as if it were missing. warOffen chooses between closing and nothing
// changed.
std::optional<std::string> Konsolenzeilen::fensterZu(const std::string& zeile, const std::string& wort, bool warOffen,
                                                     bool angesagt) {
  const std::string getan = warOffen ? "das Kopplungsfenster wird geschlossen" : "das Kopplungsfenster ist schon zu, nichts geändert";
  if (wort == "zu") {
    // angesagt silences only the plain "zu". The other two forms still answer, because the user
    // has to learn how the command was read.
    if (angesagt) return std::nullopt;
    return befehl(zeile) + ": " + getan + ".";
  }
  if (wort.empty()) return befehl(zeile) + ": ohne Angabe gelesen als „fenster zu“; " + getan + ".";
  return befehlAngabe(zeile, wort, "auf|zu", warOffen ? getan + ", wie ohne Angabe"
                                                      : "gelesen als „fenster zu“, wie ohne Angabe; " + getan);
}

std::string Konsolenzeilen::aufwachenOhneZahl(const std::string& zeile, const std::string& wort) {
  return befehl(zeile) + ": „" + sauber(wort) +
         "“ ist keine Zahl von Sekunden (ab 0); gemeldet wird ein Aufwachen ohne Schlafdauer, wie ohne Angabe.";
}

std::string Konsolenzeilen::hostKommt(const std::string& name, const std::string& adresse) {
  return "Host „" + sauber(name) + "“ verbindet sich (" + sauber(adresse) + ").";
}

// The table is keyed by the enum value while "why=" shows the end's own text, which may say more
// than the enum does.
std::string Konsolenzeilen::hostGeht(const std::string& name, const TrelvaniLeitung::Sitzungsende& grund) {
  using G = TrelvaniLeitung::Endgrund;
  static const std::map<G, std::string> ursachen = {
      {G::helloStart, "das Hello ließ sich nicht beginnen"},
      {G::helloFrist, "das Hello kam nicht rechtzeitig"},
      {G::helloAbbruch, "das Hello scheiterte"},
      {G::bulkOhneSteuerung, "eine Zusatzverbindung ohne Steuerverbindung"},
      {G::kopplungAbgelehnt, "die Kopplung wurde abgelehnt"},
      {G::kopplungsFrist, "die Kopplung wurde nicht rechtzeitig bestätigt"},
      {G::masterVerloren, "vom Host kommen keine Lebenszeichen mehr"},
      {G::senkeGescheitert, "die Eingabe ließ sich nicht einrichten"},
      {G::programmende, "der Client endet"},
      {G::befehl, "Befehl „trennen“"},
      {G::entkoppelt, "der Host wurde entkoppelt"},
      {G::kopplungZurueckgezogen, "die Kopplungsfrage wurde zurückgenommen"},
      {G::schlaf, "der Rechner geht in den Ruhezustand"},
      {G::wachAlt, "die Verbindung hat den Ruhezustand nicht überstanden"},
      {G::adresseWeg, "die eigene Netzadresse ist weg"},
      {G::leitungZu, "der Host hat die Verbindung geschlossen"},
      {G::tls, "die TLS-Verbindung ist gescheitert"},
  };
  const auto it = ursachen.find(grund.grund);
  const std::string ursache = it == ursachen.end() ? "Grund " + sauber(grund.text()) : it->second;
  return "Verbindung mit Host „" + sauber(name) + "“ beendet: " + ursache + " (why=" + sauber(grund.text()) + ").";
}

std::string Konsolenzeilen::hostAbgewiesen(const std::string& pin, const std::string& adresse,
                                           const std::optional<std::string>& warum, bool befehlsdatei) {
  // A refusal without a reason counts as a closed pairing window, whose wording is the preset for
  // the variables below.
  const std::string code = warum.value_or("window-closed");
  const std::string oeffnen = befehlsdatei ? "„fenster auf“ in die Befehlsdatei schreiben"
                                           : "das Kopplungsfenster öffnen (im Einrichtungsfenster, oder mit --koppeln starten)";
  std::string ursache = "das Kopplungsfenster ist zu";
  std::string zulassen = oeffnen;
  if (code == "locked") {
    ursache = "der Bildschirm ist gesperrt";
    // Unlocking alone may not be enough, since the pairing window can be shut as well; the advice
    // therefore names both steps.
    zulassen = "den Bildschirm entsperren; ist das Kopplungsfenster zu, auch " + oeffnen;
  } else if (code == "lock-unknown") {
    ursache = "ob der Bildschirm gesperrt ist, lässt sich nicht feststellen";
    zulassen = "den Bildschirm entsperren; ist das Kopplungsfenster zu, auch " + oeffnen;
  } else if (code != "window-closed") {
    // Only the cause changes for an unlisted code; the advice stays at opening the window.
    ursache = "Grund " + sauber(code);
  }
  return "Neuer Host abgewiesen: Schlüssel " + sauber(pin) + " von " + sauber(adresse) + "; " + ursache +
         " (why=" + sauber(code) + "). Zum Koppeln " + zulassen + ", dann am Mac noch einmal koppeln.";
}

std::string Konsolenzeilen::eingabe(Eingabe art, const std::optional<std::string>& befehlsweg) {
  switch (art) {
    case Eingabe::zuFrueh:
      return "Zu früh: eine Antwort zählt erst eine Sekunde, nachdem die Frage erschienen ist. Bitte noch einmal "
             "„j“ oder „n“.";
    case Eingabe::keineAntwort: return "Das ist keine Antwort: „j“ bestätigt, „n“ lehnt ab.";
    // Leaves the switch for the longer text below, which explains where commands go and, when
    // befehlsweg is given, shows an example.
    case Eingabe::keineFrage: break;
  }
  std::string zeile = "Keine Kopplungsfrage offen: hier zählen nur „j“ und „n“ auf eine Frage. Befehle gehen, eine Zeile "
                      "je Befehl, in die Befehlsdatei";
  if (befehlsweg) return zeile + ", etwa so (für „ja“): " + *befehlsweg;
  return zeile + " (Schalter --befehle=<datei>).";
}

std::vector<std::string> Konsolenzeilen::Befehlsbremse::sage(std::string zeile, double jetzt) {
  // Windows are fixed, not sliding: one opens with the first line and lasts a second. A clock
  // value before its start opens a new one too, otherwise lines could be held back until the clock
  // caught up.
  if (imFenster == 0 || jetzt - fensterSeit >= 1.0 || jetzt < fensterSeit) {
    fensterSeit = jetzt;
    imFenster = 0;
  }
  if (imFenster >= jeSekunde) {
    // A held-back line is only counted, its text is dropped. No timer reports the count; it waits
    // for the next line that gets through.
    ++uebergangen;
    return {};
  }
  ++imFenster;
  std::vector<std::string> zeilen;
  // With jeSekunde at 5 and seven lines between 10.0 and 10.6, the last two return nothing. A line
  // at 11.0 opens a new window and returns two entries: the note about 2 lines, then the line
  // itself. The note does not count against the limit.
  if (uebergangen > 0) {
    zeilen.push_back("… " + std::to_string(uebergangen) + (uebergangen == 1 ? " weitere Zeile" : " weitere Zeilen") +
                     (art == Art::befehle ? " zu Befehlen nicht gezeigt (im Protokoll steht jeder Befehl)."
                                          : " zu Verbindungen nicht gezeigt (im Protokoll steht jede Verbindung)."));
    uebergangen = 0;
  }
  zeilen.push_back(std::move(zeile));
  return zeilen;
}

}  // namespace TrelvaniWindowsNetz
