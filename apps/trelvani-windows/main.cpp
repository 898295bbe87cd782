// The client's entry point: reads and checks the switches, prints the help
// text or a usage error, keeps one client per sign-in in product mode, fills
// the settings record, starts the client and runs the main run loop.
//
// Exit codes: 0 help, a second start that handed over, or an orderly end;
// 1 the start failed; 3 a second start found no window to hand over to;
// 64 usage error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/Schalter/Schalter.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Start/Einzelstart.h"
#include "TrelvaniWindowsNetz/Start/Startangaben.h"
#include "TrelvaniWindowsNetz/Start/Systemname.h"
#include "TrelvaniWindowsNetz/Start/WindowsProtokoll.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Win32Oberflaeche.h"
#include "TrelvaniWindowsRegeln/Start/Produktstart.h"

namespace {

using TrelvaniDraht::Schalter;
using TrelvaniWindowsNetz::Einzelstart;
using TrelvaniWindowsRegeln::Produktstart;
namespace WindowsProtokoll = TrelvaniWindowsNetz::WindowsProtokoll;

// One entry of the help text. The first description line starts at column 28: two leading spaces,
// the form and the gap. For --name=<name> that is 2 + 13 + 13 = 28. Forms of 26 characters or more
// push their first line further right.
struct Eintrag {
  const char* form;
  // Spaces between the form and its first line, counted by hand: 26 minus the length of the form,
  // and at least one where the form is longer. Change it together with the form, or the columns
  // drift apart.
  int abstand;
  // Plain pointers to string literals, which live as long as the process; nothing here owns or
  // frees them.
  std::vector<const char*> zeilen;
};

// Walks the table in order, so the order of the entries is the order on the screen. A new switch
// needs its entry here and its name in Startangaben::bekanntMenge(), or it is refused as unknown.
std::string baueHilfe() {
  static const Eintrag eintraege[] = {
    {"--name=<name>", 13, {"Name im Hello und Basis der Kennung (Vorgabe: DNS-Hostname dieses Rechners,",
      "auf 63 Byte gekürzt; nie der NetBIOS-Name)"}},
    {"--datenordner=<ordner>", 4, {"Identität (identitaet.json, der Schlüssel versiegelt mit dem Datenschutz von Windows",
      "für dieses Konto) und Liste der gekoppelten Rechner (vertrauen.json).",
      "Vorgabe: %LOCALAPPDATA%\\Trelvani. Für Tests immer einen eigenen Ordner nennen.",
      "Unlesbares wird dort beiseitegelegt, nie überschrieben. Älterer Name: --daten"}},
    {"--koppeln[=<sekunden>]", 4, {"beim Start einen neuen Host zur Kopplung zulassen: 30 bis 3600 s, Vorgabe 600. Die Zahl",
      "erscheint hier; „j“ bestätigt, „n“ lehnt ab. Nur bei entsperrtem Bildschirm (in einer",
      "Sitzung ohne sichtbaren Desktop, etwa über ssh, lässt sich das nicht feststellen:",
      "dann wird nichts angenommen)"}},
    {"--sperre-als-frei-annehmen", 3, {"nur für Messläufe ohne sichtbaren Desktop: den Sperrzustand nicht lesen"}},
    {"--tcp-port=<n>", 12, {"1 bis 65535, Vorgabe 47265"}},
    {"--udp-port=<n>", 12, {"1 bis 65535, Vorgabe 47266"}},
    {"--kopplung-offen", 10, {"nur für Messläufe: unbekannte Schlüssel den ganzen Lauf über zulassen (auch nach einer",
      "Kopplung oder einem Nein wieder), Sperrzustand ungelesen; „fenster zu“ schließt"}},
    {"--befehle=<datei>", 9, {"Befehle, eine Zeile je Befehl, an die Datei angehängt:",
      "ja, nein, fenster auf|zu, abgeben links|rechts, trennen, status, ende",
      "nur für Messläufe (WX8, nichts davon ändert etwas am System): schlafen, aufwachen [<s>],",
      "netz, lauscher-zu, udp-zu"}},
    {"--eingabe=log|system", 6, {"log (Vorgabe dieses Testprogramms): nur mitschreiben, nichts bewegt sich, keine Hooks.",
      "system: einspielen über SendInput, Bildschirme und Tastaturlayout lesen, lokale Hand",
      "mithören. ⚠️ Dann klickt und tippt der Host wirklich auf diesem Desktop"}},
    {"--kommando=strg|win", 7, {"wohin ⌘ des Hosts geht (Vorgabe strg)"}},
    {"--bildschirm=<b>x<h>", 6, {"nur ohne Einspielen: Größe, die dem Host gemeldet wird, je 1 bis 32768",
      "(Vorgabe 1920x1080). Mit --eingabe=system wird sie gelesen"}},
    {"--werbung=aus|mess|echt", 3, {"Bekanntmachung im gleichen Netz (mDNS, eigener Antworter auf UDP 5353).",
      "aus (Vorgabe dieses Testprogramms): nichts geht hinaus, der Host wählt die Adresse an.",
      "mess: unter dem Mess-Diensttyp _trelvani-mess._tcp; kein Host sucht danach.",
      "echt: unter _trelvani._tcp, der Host findet diesen Rechner. ⚠️ Nur zusammen mit",
      "--werbung-echt-bestaetigt, und nur in einem Netz ohne die produktive Flotte oder",
      "mit Freigabe (ein Lauf unter dem echten Typ hat am 30.11.2026 eine Verbindung getrennt)"}},
    {"--werbung-echt-bestaetigt", 1, {"nur mit --werbung=echt"}},
    {"--werbung-mess-namen-an-kern", 2, {"nur mit --werbung=mess: nach einem Namensstreit den registrierten Namen an den",
      "Fokus-Kern geben, wie unter dem echten Typ (zum Messen; sonst bleibt er draußen)"}},
    {"--zwischenablage", 10, {"die Zwischenablage mit dem Host teilen (nur Text, höchstens 256 KB; als vertraulich",
      "Gekennzeichnetes geht nie hinaus). ⚠️ Eine Kopie des Hosts ersetzt dann, was in der",
      "Zwischenablage dieses Rechners liegt. Vorgabe dieses Testprogramms: aus"}},
    {"--oberflaeche", 13, {"Fenster „Einrichtung“ und Symbol im Infobereich zeigen (Vorgabe dieses Testprogramms:",
      "aus). Dann gelten für Zwischenablage und ⌘-Belegung die im Fenster gewählten Werte",
      "(Datei einstellungen.json im Datenordner), solange kein Schalter sie ausdrücklich",
      "setzt. Der Schalter „Beim Anmelden starten“ schreibt hier in den Testschlüssel",
      "HKCU\\Software\\TrelvaniTest, nie in den echten Autostart"}},
    {"--autostart", 15, {"so startet der Eintrag „Beim Anmelden starten“ das Programm: wie --oberflaeche, das",
      "Fenster bleibt zu (nur das Symbol), es gelten die gespeicherten Einstellungen.",
      "Alles Übrige wie ohne Schalter"}},
    {"--fenster", 17, {"nur mit --oberflaeche: das Fenster gleich beim Start zeigen"}},
    {"--sprache=de|en", 11, {"nur mit --oberflaeche: Sprache (Vorgabe: die des angemeldeten Benutzers)"}},
    {"--produkt", 17, {"der Client, wie ihn das Installationsprogramm startet: Fenster und Symbol, Einspielen,",
      "Bekanntmachung unter dem echten Diensttyp (eigener Antworter), Prüfung auf neue Versionen,",
      "nur ein Client je Anmeldung. Den Autostart trägt das Installationsprogramm ein (für alle",
      "Konten, ab Werk an); das Fenster zeigt ihn nur an.",
      "Ausdrücklich gesetzte Schalter (--eingabe, --werbung, --update-pruefung) gehen vor"}},
    {"--update-pruefung[=an|aus]", 2, {"beim Start (nach 60 s) und alle 24 h den Feed nach einer neueren Version fragen und sie",
      "im Fenster „Einrichtung“ und im Menü des Symbols melden; lädt und installiert nichts.",
      "Vorgabe: aus (bis das Produkt trelvani-windows im Feed steht)"}},
    {"--update-feed=<https-url>", 1, {"nur für Messläufe: anderer Feed"}},
    {"--spiegeln", 16, {"Protokollzeilen zusätzlich nach stderr"}},
    {"--zahlencode-ins-protokoll", 3, {"nur für Messläufe"}},
    {"--zeigerbeleg", 13, {"nur für Messläufe, mit --eingabe=system: gelesene Zeigerstelle bei Fokus und Abgabe",
      "ins Protokoll; am Ende den Zeiger zurück an die Stelle vor dem ersten Fokus"}},
  };
  std::string text = "trelvani-windows [Schalter]\n";
  for (const auto& e : eintraege) {
    text += "  ";
    text += e.form;
    text += std::string(static_cast<std::size_t>(e.abstand), ' ');
    // The first line of an entry follows the form and its gap; each further line gets the 28
    // spaces of indentation instead.
    bool erste = true;
    for (const char* zeile : e.zeilen) {
      if (!erste) text += std::string(28, ' ');
      erste = false;
      text += zeile;
      text += '\n';
    }
  }
  // No line break at the end: schreibe adds it.
  text += "Im Protokoll steht nie eine Taste und nie ein Zeichen.";
  return text;
}

// Builds the text on the first call and keeps it, so the reference stays valid for later callers.
const std::string& hilfe() {
  static const std::string text = baueHilfe();
  return text;
}

// Writes the text by its length, adds one line break and flushes, so that the output also appears
// at once when the stream goes to a file or a pipe and would otherwise stay buffered.
void schreibe(std::FILE* strom, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), strom);
  std::fputc('\n', strom);
  std::fflush(strom);
}

// A usage error: the message and the line pointing to --hilfe on standard
// error, exit code 64. No help text: it would scroll the message away.
[[noreturn]] void falsch(const std::string& text) {
  schreibe(stderr, text + "\n" + Schalter::hilfeVerweis);
  // std::exit does not unwind the stack: the locals of einstieg are not destroyed. As this never
  // returns, callers can rely on their check having passed on the lines after it.
  std::exit(64);
}

// Called at most once in a run, on the path that needs it: by a second start just before it
// reports itself, otherwise once the settings are accepted. Help and usage errors end before it.
void richteProtokollEin() {
  Trelvani::DiagLog::setRole("client");
  WindowsProtokoll::richteEin();
}

// Returns the exit code. Unknown switches are refused before the single-start check, but the
// remaining usage errors come from Startangaben::einstellung after it: a second product start
// hands over without getting that far.
int einstieg(const std::vector<std::string>& argumente) {
  hilfe();
  const Schalter schalter(argumente, TrelvaniWindowsNetz::Startangaben::bekanntMenge());
  if (schalter.an("hilfe")) {
    schreibe(stdout, hilfe());
    return 0;
  }
  // Comes after the help check, so --hilfe together with a mistyped switch still prints the help.
  if (!schalter.unbekannt.empty()) {
    std::string liste;
    for (const auto& argument : schalter.unbekannt) liste += (liste.empty() ? "" : " ") + argument;
    falsch("Unbekannt: " + liste);
  }

  // The switches that were really given, as opposed to their defaults, so that the product
  // decision can let them go first. With "--produkt --werbung=aus" the set holds just "werbung".
  std::set<std::string> ausdruecklich;
  for (const char* name : {"eingabe", "werbung", "update-pruefung"}) {
    if (schalter.gegeben(name)) ausdruecklich.insert(name);
  }
  const Produktstart produkt =
      Produktstart::entscheide(schalter.an(Produktstart::schaltername),
                               schalter.an(TrelvaniWindowsOberflaeche::Autostart::schaltername), schalter.an("fenster"),
                               ausdruecklich);

  // Only a start that asks for it is limited to one client; other starts skip the check and may
  // run side by side. It stands before the settings are worked out and the client is built, so a
  // second start does neither.
  if (produkt.einzeln) {
    using TrelvaniWindowsOberflaeche::Win32Oberflaeche;
    // Only "frei" goes on to start a client; the two other cases return from here.
    switch (const auto lage = Einzelstart::sichere()) {
      case Einzelstart::Lage::frei:
        // Passes on the switches for a restart after an update: the autostart switch and the
        // product switch, so that it comes back as the product with its window closed.
        // Produktstart::schaltername is the bare name, hence the dashes added here.
        Einzelstart::meldeNeustartNachUpdate(std::string(TrelvaniWindowsOberflaeche::Autostart::schalter) + " --" +
                                             Produktstart::schaltername);
        break;
      case Einzelstart::Lage::gleicheSitzung: {
        // This path returns before the usual set-up further down, so the log is set up here for
        // the report that follows.
        richteProtokollEin();
        // The result decides both the log entry and the exit code: 0 when the running window came
        // to the front, 3 when it did not.
        const bool geholt = Win32Oberflaeche::holeLaufendesNachVorn(30);
        WindowsProtokoll::zweiterStart(lage, geholt);
        return geholt ? 0 : 3;
      }
      case Einzelstart::Lage::andereSitzung:
        richteProtokollEin();
        // No attempt is made to fetch a window in another session, so there is no result to log:
        // nullopt rather than false.
        WindowsProtokoll::zweiterStart(lage, std::nullopt);
        // The text uses the system's language, as the settings have not been worked out at this
        // point.
        Win32Oberflaeche::meldeAndereSitzung(TrelvaniWindowsOberflaeche::Texte{Win32Oberflaeche::systemsprache()});
        return 0;
    }
  }

  const auto gelesen = TrelvaniWindowsNetz::Systemname::lies();
  // Yields either the finished settings or a usage error. The system name and the state folder are
  // read out here and handed in.
  auto ergebnis = TrelvaniWindowsNetz::Startangaben::einstellung(schalter, argumente, produkt, gelesen,
                                                                 Schalter::zustandsOrdner("Trelvani"));
  // Must stay ahead of the std::get below: falsch does not return, so past this point the variant
  // holds the settings.
  if (const auto* fehler = std::get_if<TrelvaniWindowsNetz::Startangaben::Nutzungsfehler>(&ergebnis)) {
    falsch(fehler->text);
  }

  // Set up before the client is built and started, so that a failed start can be logged.
  richteProtokollEin();
  // The main queue and the client live until the process ends: threads
  // that hand work to them may still run while it ends. These hold the
  // queue by raw pointer or reference, not by its handle (MainQueue::Handle),
  // and would reach it after its end:
  //   "trelvani.udp.<port>"  the UDP hand-over (Eingabedienst's post of a batch)
  //   "trelvani.cmd"         the command reader's poster (starteBefehlsdatei)
  //   "trelvani.clipboard"   the clipboard watch's reports and write answers
  //   "trelvani.ui"          the set-up window's orders (Oberflaechenanschluss)
  //   "trelvani.power"       the sleep notice (Transportwache)
  //   "trelvani.mdns"        the responder's reports (WindowsBekanntmachung)
  //   the system's address-change thread (WindowsBekanntmachung)
  // The accept and TLS threads post through handles.
  static auto* hauptschlange = new Trelvani::MainQueue;
  // A shared_ptr on the heap that is never deleted: its reference keeps the client alive to the
  // end, and no static destructor releases it. The settings are moved out, so ergebnis is not to
  // be read afterwards.
  static auto* prozess = new std::shared_ptr<TrelvaniWindowsNetz::WindowsClientProzess>(
      std::make_shared<TrelvaniWindowsNetz::WindowsClientProzess>(
          std::get<TrelvaniWindowsNetz::Einstellung>(std::move(ergebnis)), *hauptschlange));
  try {
    (*prozess)->starte();
  } catch (...) {
    // Holds on to the exception so that the log and the message on standard error describe the
    // same one.
    const std::exception_ptr fehler = std::current_exception();
    WindowsProtokoll::startGescheitert(fehler);
    schreibe(stderr, "Start gescheitert: " + WindowsProtokoll::beschreibung(fehler));
    return 1;
  }
  // Keeps the main thread here, running what other threads post, until the queue is stopped; its
  // return is the orderly end.
  hauptschlange->run();
  return 0;
}

}  // namespace

#if defined(_WIN32)
// Takes the arguments as UTF-16 and converts them to UTF-8, so that names and paths beyond the
// ANSI code page survive. argv[0] is left out.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> argumente;
  for (int i = 1; i < argc; ++i) argumente.push_back(Trelvani::Text::utf8(argv[i]));
  return einstieg(argumente);
}
#else
// Arguments are passed on byte for byte, without the program name; with argc 1 the range is empty.
int main(int argc, char** argv) { return einstieg(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
