/*
 * Turns the probe host's command line into settings and runs the process with them. lauf hands the
 * arguments to lies, which yields either an Ausgang, meaning texts and an exit code to leave with
 * at once, or an Einstellung for ProbeHostProzess. lies prints nothing and starts nothing; output
 * and start-up belong to lauf alone. Checks run in stages, and the later stages dereference values
 * the earlier ones have vouched for, so their order matters.
 */
#include "TrelvaniDraht/ProbeHost/ProbeHostProgramm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Schalter/Schalter.h"

namespace TrelvaniDraht::ProbeHostProgramm {

namespace {

// A new switch has to be entered here as well as read in lies; otherwise it lands among the
// unknown arguments and grundfehler refuses the command line.
const std::set<std::string>& bekannt() {
  static const std::set<std::string> namen = {
      "ziel",   "ziel-name", "schnittstelle", "koppeln",  "anmelden",       "lauf",      "wechsel",
      "danach-alle", "ruhe-zuerst", "wand-jedes", "sanft", "fremd",       "halten",    "neuwahl",
      "versuch-abstand", "wechsel-alle", "befehle", "name", "daten",     "tcp-port",  "udp-port",
      "spiegeln", "zahlencode-ins-protokoll", "handschlag-verzug", "hilfe"};
  return namen;
}

// A whole number of a number switch, truncated toward zero; nothing when the
// switch is absent or unreadable, a usage error when it is not finite or
// outside the signed 64-bit range.
struct Ganz {
  // Empty with `ungueltig` false means absent or unreadable, which lies treats as not given;
  // `ungueltig` true makes it stop with a usage error.
  std::optional<std::int64_t> wert;
  bool ungueltig = false;
};
Ganz ganz(const Schalter& s, const std::string& name) {
  const auto z = s.zahl(name);
  if (!z) return {};
  const double t = std::trunc(*z);
  // The limits are -2^63 and 2^63. The lower one fits into int64 and is allowed; the upper one
  // does not, hence >=. The largest int64 has no exact double, so it cannot serve as the bound.
  // The test must come before the cast, which is undefined for values out of range. 2.9 passes as
  // 2, and -2.9 as -2.
  if (!std::isfinite(t) || t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return {std::nullopt, true};
  return {static_cast<std::int64_t>(t), false};
}

// A usage error: each cause on a line of its own, then the line pointing to
// --hilfe, all on standard error; the usage text itself only on --hilfe.
Ausgang nutzungsfehler(const std::vector<std::string>& gruende) {
  Ausgang a;
  for (const auto& g : gruende) a.fehler += g + "\n";
  a.fehler += std::string(Schalter::hilfeVerweis) + "\n";
  // 64 sets a usage error apart from the 0 and 1 that the usage text promises for a run.
  a.code = 64;
  return a;
}

std::string unbekanntZeile(const std::vector<std::string>& unbekannt) {
  std::string zeile = "Unbekannt:";
  for (const auto& u : unbekannt) zeile += " " + u;
  return zeile;
}

// The causes of a command line that cannot run: unknown arguments, the
// address switches that are missing, unreadable ports.
std::vector<std::string> grundfehler(const Schalter& s) {
  // Causes are collected rather than returned at the first, so one attempt shows them together.
  // Missing address switches share a single line; each bad port gets its own.
  std::vector<std::string> gruende;
  if (!s.unbekannt.empty()) gruende.push_back(unbekanntZeile(s.unbekannt));
  std::string fehlt;
  if (!s.gegeben("ziel")) fehlt += " --ziel=<adresse>";
  if (!s.gegeben("ziel-name")) fehlt += " --ziel-name=<bonjour-name>";
  if (!fehlt.empty()) gruende.push_back("Es fehlt:" + fehlt);
  for (const char* name : {"tcp-port", "udp-port"}) {
    if (s.gegeben(name) && !Schalter::port(s.text(name), false))
      gruende.push_back("--" + std::string(name) + "=" + *s.text(name) + ": erwartet wird eine ganze Zahl von 1 bis 65535");
  }
  return gruende;
}

// Keeps what stands before the first dot: "probe.example.org" gives "probe", and a name without a
// dot stays whole. It supplies the default for --name.
std::string kurzname(const std::string& rechner) {
  const auto punkt = rechner.find('.');
  return punkt == std::string::npos ? rechner : rechner.substr(0, punkt);
}

}  // namespace

// The text is UTF-8 spelled in hex escapes. An escape swallows every hex digit that follows, so a
// literal must be split where the next letter is one of a to f or a digit: "\xBC" "ck" would
// otherwise read the c as part of the number.
const std::string& nutzung() {
  static const std::string text =
      "trelvani-probehost --ziel=<adresse> --ziel-name=<bonjour-name> --schnittstelle=<karte> <Modus>\n"
      "  --koppeln                 einmal anw\xC3\xA4hlen (pairingDial), auf das Ja am Client warten\n"
      "  --anmelden=<n>            n Anmeldungen nacheinander (pairedCall)\n"
      "  --lauf=<sekunden>         eine Verbindung halten \xE2\x80\xA6\n"
      "      --wechsel=<n>         \xE2\x80\xA6 mit n Fokuswechseln am St\xC3\xBC" "ck (Vorgabe 0)\n"
      "      --danach-alle=<s>     \xE2\x80\xA6 danach alle s Sekunden einer (Vorgabe 0 = keiner)\n"
      "      --ruhe-zuerst=<s>     \xE2\x80\xA6 und vor dem ersten s Sekunden Leerlauf\n"
      "      --wand-jedes=<n>      \xE2\x80\xA6 jede n-te Abgabe als Wand abweisen, dann den Fokus entziehen\n"
      "      --sanft               \xE2\x80\xA6 Wechsel mit kleinen Schritten und nur \xE2\x8C\x83 statt Taste, Klick, Rollen, \xE2\x8C\x98\n"
      "                            (f\xC3\xBCr einen Client, der auf einem sichtbaren Desktop wirklich einspielt; WX5)\n"
      "  --halten=<sekunden>       wie ein Host im Alltag: halten, an der Totzeit trennen, neu w\xC3\xA4hlen (LX7)\n"
      "      --neuwahl=<s>         \xE2\x80\xA6 Abstand nach einem Abriss (Vorgabe 3, wie der Mac bei Direktwahl)\n"
      "      --versuch-abstand=<s> \xE2\x80\xA6 fr\xC3\xBChester Abstand zweier Versuche nach einem gescheiterten (Vorgabe 3; Mac mit Suche: 30)\n"
      "      --wechsel-alle=<s>    \xE2\x80\xA6 alle s Sekunden ein Fokuswechsel hin und zur\xC3\xBC" "ck\n"
      "      --befehle=<pfad>      \xE2\x80\xA6 Datei, an die Zeilen angeh\xC3\xA4ngt werden: fokus, zurueck, wechsel, stumm, laut, status, ende;\n"
      "                            f\xC3\xBCr Messungen am Rad (LX9c): fokus-ruhig, klick, taste <code>, rollen <dy> [<anzahl> [<abstand-ms> [<dx>]]]\n"
      "                            Zwischenablage (0x30, nur an einen Client, der sie in 0xFC gemeldet hat):\n"
      "                            ablage <text>, ablage-gross <bytes>, ablage-zeilen <n>, ablage-aus, ablage-an\n"
      "  --fremd                   nur f\xC3\xBCr Gegenproben: den Schl\xC3\xBCssel des Clients ohne Kopplung annehmen\n"
      "  --handschlag-verzug=<ms>  nur f\xC3\xBCr Messungen: jeden TLS-Handschlag ms l\xC3\xA4nger brauchen lassen\n"
      "  --name=<name>             Name des Probe-Hosts (Vorgabe: Rechnername)\n"
      "  --daten=<ordner>          Identit\xC3\xA4t und Vertrauensliste (Vorgabe: %LOCALAPPDATA%\\trelvani-lx4-probehost)\n"
      "  --tcp-port=<n>            Port des Clients (Vorgabe 47265); --udp-port=<n> (Vorgabe 47266). F\xC3\xBCr L\xC3\xA4ufe neben\n"
      "                            einem zweiten Client auf demselben Rechner (seit WX5)\n"
      "  --spiegeln                Protokollzeilen zus\xC3\xA4tzlich nach stderr\n"
      "  --zahlencode-ins-protokoll\n"
      "Unter Windows: ohne --schnittstelle;\n"
      "  --daten Vorgabe %LOCALAPPDATA%\\trelvani-lx4-probehost; Protokolle in dessen Unterordner Logs.\n"
      "Ende: 0 = alles wie erwartet, 1 = nicht.";
  return text;
}

// The computer name and default data folder come in as parameters, so the result depends on the
// arguments and these two texts, not on the machine.
Lesung lies(const std::vector<std::string>& argumente, const std::string& rechnername, const std::string& datenVorgabe) {
  const Schalter s(argumente, bekannt());
  // Help goes before all checks: it works without --ziel and exits with 0 even beside unknown
  // arguments, which are still listed on standard error.
  if (s.an("hilfe")) return Ausgang{0, nutzung() + "\n", s.unbekannt.empty() ? "" : unbekanntZeile(s.unbekannt) + "\n"};
  if (const auto gruende = grundfehler(s); !gruende.empty()) return nutzungsfehler(gruende);
  // A given port was already checked by grundfehler with the same call, so both optionals hold a
  // value when they are dereferenced below.
  const auto tcp = s.gegeben("tcp-port") ? Schalter::port(s.text("tcp-port"), false) : std::optional<std::uint16_t>(47265);
  const auto udp = s.gegeben("udp-port") ? Schalter::port(s.text("udp-port"), false) : std::optional<std::uint16_t>(47266);
  // The switch stays in bekannt so that it gets this specific answer instead of being listed as
  // unknown.
  if (s.gegeben("schnittstelle"))
    return Ausgang{64, "", "--schnittstelle gibt es unter Windows nicht (kein SO_BINDTODEVICE).\n"};

  std::vector<std::string> gruende;
  // Checked before the mode is chosen, so --wechsel=1e30 is refused even together with --koppeln,
  // which does not use it.
  for (const char* name : {"wand-jedes", "anmelden", "wechsel"}) {
    if (ganz(s, name).ungueltig)
      gruende.push_back("--" + std::string(name) + "=" + *s.text(name) + ": erwartet wird eine ganze Zahl im 64-Bit-Bereich");
  }
  if (!gruende.empty()) return nutzungsfehler(gruende);
  const Ganz wand = ganz(s, "wand-jedes"), anmelden = ganz(s, "anmelden"), wechsel = ganz(s, "wechsel");

  using Modus = ProbeHostProzess::Modus;
  Modus modus;
  // The first match wins: halten, koppeln, anmelden, lauf. With --halten=60 --lauf=10 the process
  // holds, and --lauf is ignored without a message.
  if (const auto h = s.zahl("halten")) {
    modus.wert = Modus::Halten{*h};
  } else if (s.an("koppeln")) {
    modus.wert = Modus::Koppeln{};
  } else if (anmelden.wert) {
    modus.wert = Modus::Anmelden{*anmelden.wert};
  } else if (const auto l = s.zahl("lauf")) {
    modus.wert = Modus::Lauf{wechsel.wert.value_or(0), *l, s.zahl("danach-alle").value_or(0),
                             s.zahl("ruhe-zuerst").value_or(0)};
  } else {
    // A mode switch given with a value that is no number counts as not
    // given; when that leaves no mode, it is the cause to name.
    for (const char* name : {"halten", "anmelden", "lauf"}) {
      if (s.gegeben(name)) return nutzungsfehler({"--" + std::string(name) + "=" + *s.text(name) + ": erwartet wird eine Zahl"});
    }
    return nutzungsfehler({"Es fehlt ein Modus: --koppeln, --anmelden=<n>, --lauf=<sekunden> oder --halten=<sekunden>"});
  }

  // The two dereferences rely on grundfehler having turned away command lines without --ziel or
  // --ziel-name.
  ProbeHostProzess::Einstellung e(s.text("name").value_or(kurzname(rechnername)), *s.text("ziel"),
                                  *s.text("ziel-name"), s.text("daten").value_or(datenVorgabe));
  e.tcpPort = *tcp;
  e.udpPort = *udp;
  e.modus = modus;
  e.spiegeln = s.an("spiegeln");
  e.zahlencodeInsProtokoll = s.an("zahlencode-ins-protokoll");
  e.jedenClientAnnehmen = s.an("fremd");
  // Milliseconds become seconds: 250 gives 0.25. A negative value counts as 0, and so does NaN,
  // because max keeps its first argument when the comparison fails.
  e.handschlagVerzug = std::max(0.0, s.zahl("handschlag-verzug").value_or(0)) / 1000.0;
  e.wandJedes = wand.wert.value_or(0);
  e.sanft = s.an("sanft");
  e.neuwahlNachAbriss = s.zahl("neuwahl").value_or(3.0);
  e.versuchAbstand = s.zahl("versuch-abstand").value_or(3.0);
  e.wechselAlle = s.zahl("wechsel-alle").value_or(0);
  e.befehlsPfad = s.text("befehle");
  return e;
}

std::string protokollOrdner() {
  // On Windows the separator is a wchar_t; the backslash is ASCII, so narrowing it loses nothing.
  const char trenner = static_cast<char>(std::filesystem::path::preferred_separator);
  return Schalter::zustandsOrdner("trelvani-lx4-probehost") + trenner + "Logs";
}

int lauf(const std::vector<std::string>& argumente) {
  // Its own log folder: the client prunes its folder to its newest files,
  // and the two must not delete each other's logs.
  Trelvani::DiagLog::useLogDirectory(protokollOrdner());
  // lies gets the same state folder that protokollOrdner builds on. --daten moves only the data:
  // the log folder is already set by now and stays under the default.
  auto lesung = lies(argumente, Plattform::rechnername(), Schalter::zustandsOrdner("trelvani-lx4-probehost"));
  if (const auto* a = std::get_if<Ausgang>(&lesung)) {
    if (!a->fehler.empty()) std::fputs(a->fehler.c_str(), stderr);
    if (!a->aus.empty()) std::fputs(a->aus.c_str(), stdout);
    std::fflush(stdout);
    return a->code;
  }
  Plattform::bereite();
  static Trelvani::MainQueue* queue = new Trelvani::MainQueue();  // reachable until the process ends
  // Static, so the process object is not released when lauf returns; the queue is allocated and
  // never deleted, so it outlives that object at exit.
  static std::shared_ptr<ProbeHostProzess> prozess;
  prozess = ProbeHostProzess::erzeuge(std::get<ProbeHostProzess::Einstellung>(std::move(lesung)), *queue);
  // Only an exception from starte is turned into a message and exit code 1; one from erzeuge
  // leaves this function.
  try {
    prozess->starte();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start gescheitert: %s\n", e.what());
    return 1;
  }
  // The calling thread stays in here and works the queue. Should run return, that counts as a
  // failure and the exit code is 1.
  queue->run();
  return 1;
}

}  // namespace TrelvaniDraht::ProbeHostProgramm
