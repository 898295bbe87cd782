/*
 * Feeds argument lists to ProbeHostProgramm::lies and compares the outcome, without starting a
 * simulator. A reading is a variant: either an Ausgang with exit code, standard output and
 * standard error, or an Einstellung to run with. The remaining tests check the texts that
 * ProbeHostProzess makes from measurements and end reasons, and the folders for data and logs.
 * Many expectations are exact wording, so a changed message has to be changed here too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport/Umgebung.h"
#include "Trelvani/Diagnostics/DiagLog.h"
#include "TrelvaniDraht/ProbeHost/ProbeHostProgramm.h"
#include "TrelvaniDraht/Schalter/Schalter.h"

using namespace TrelvaniDraht;
using Modus = ProbeHostProzess::Modus;
namespace Programm = ProbeHostProgramm;

namespace {
// Puts the two required arguments in front, so that a case lists only what it is about.
std::vector<std::string> mit(std::vector<std::string> extra) {
  std::vector<std::string> a{"--ziel=10.0.0.9", "--ziel-name=PC"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}
// Host name and data folder are fixed, so results do not depend on the machine. They show up again
// as name "studio", cut at the first dot, and as datenOrdner.
Programm::Lesung lies(const std::vector<std::string>& a) { return Programm::lies(a, "studio.example.net", "/daten"); }
}  // namespace

// A usage error names its causes on standard error and ends with the line
// pointing to --hilfe, so the cause is the last thing on the screen; only
// --hilfe prints the usage text.
TEST(ProbeHostProgramm, UsagePaths) {
  struct Fall {
    std::vector<std::string> argumente;
    int code;
    std::vector<std::string> gruende;  // standard error, before the pointer to --hilfe
  };
  const std::string port = ": erwartet wird eine ganze Zahl von 1 bis 65535";
  const std::string ganz = ": erwartet wird eine ganze Zahl im 64-Bit-Bereich";
  const std::string ohneModus =
      "Es fehlt ein Modus: --koppeln, --anmelden=<n>, --lauf=<sekunden> oder --halten=<sekunden>";
  // Causes come in a fixed order: unknown arguments, missing ones, then bad values. Bad values
  // need not follow the order typed: --wechsel stands before --wand-jedes in one case but is
  // reported after it. 1e300 and 1e19 are numbers outside the 64-bit range, while nan, inf and 0x2
  // do not count as numbers at all, hence the two different texts. --koppeln=aus is switched off
  // and so leaves no mode.
  const std::vector<Fall> faelle = {
      {{"--ziel=a", "--ziel-name=b"}, 64, {ohneModus}},
      {mit({"--koppeln=aus"}), 64, {ohneModus}},
      {mit({"--anmelden=1", "wort"}), 64, {"Unbekannt: wort"}},
      {{"--ziel-name=b", "--anmelden=1"}, 64, {"Es fehlt: --ziel=<adresse>"}},
      {{"x", "--lauf=3", "--tcp-port=0"}, 64,
       {"Unbekannt: x", "Es fehlt: --ziel=<adresse> --ziel-name=<bonjour-name>", "--tcp-port=0" + port}},
      {mit({"--anmelden=1", "--tcp-port=65536"}), 64, {"--tcp-port=65536" + port}},
      {mit({"--anmelden=1", "--udp-port=abc"}), 64, {"--udp-port=abc" + port}},
      {mit({"--anmelden=1e300"}), 64, {"--anmelden=1e300" + ganz}},
      {mit({"--lauf=5", "--wechsel=-1e19", "--wand-jedes=1e19"}), 64, {"--wand-jedes=1e19" + ganz, "--wechsel=-1e19" + ganz}},
      {mit({"--halten=nan"}), 64, {"--halten=nan: erwartet wird eine Zahl"}},
      {mit({"--halten=inf"}), 64, {"--halten=inf: erwartet wird eine Zahl"}},
      {mit({"--lauf=0x2"}), 64, {"--lauf=0x2: erwartet wird eine Zahl"}},
      {mit({"--anmelden=0x3"}), 64, {"--anmelden=0x3: erwartet wird eine Zahl"}},
  };
  for (const auto& f : faelle) {
    const auto l = lies(f.argumente);
    // Null when the arguments were accepted; the ASSERT stops before the pointer is used.
    const auto* a = std::get_if<Programm::Ausgang>(&l);
    ASSERT_TRUE(a) << f.argumente.back();
    EXPECT_EQ(a->code, f.code) << f.argumente.back();
    std::string fehler;
    for (const auto& g : f.gruende) fehler += g + "\n";
    EXPECT_EQ(a->fehler, fehler + Schalter::hilfeVerweis + "\n") << f.argumente.back();
    EXPECT_EQ(a->aus, "") << f.argumente.back();
  }

  // --hilfe wins over everything else and still names what it did not know.
  EXPECT_EQ(std::get<Programm::Ausgang>(lies({"--hilfe", "--bla", "--tcp-port=0"})),
            (Programm::Ausgang{0, Programm::nutzung() + "\n", "Unbekannt: --bla\n"}));
  // A switch that is known but not available here also ends with 64, yet without the line pointing
  // to --hilfe.
  EXPECT_EQ(std::get<Programm::Ausgang>(lies(mit({"--anmelden=1", "--schnittstelle=eth0"}))),
            (Programm::Ausgang{64, "", "--schnittstelle gibt es unter Windows nicht (kein SO_BINDTODEVICE).\n"}));
  // Both iterators must belong to one string, so nutzung has to hand out a reference to the same
  // text on each call. A line added to the help changes the 28.
  EXPECT_EQ(std::count(Programm::nutzung().begin(), Programm::nutzung().end(), '\n'), 28);
}

TEST(ProbeHostProgramm, ModeOrderAndReadings) {
  using W = decltype(Modus::wert);
  // With several modes given, --halten beats --koppeln, which beats --anmelden; a --koppeln that
  // is off lets the next one through. Fractions are cut, so 2.9 becomes 2. A bare --lauf carries
  // the value 1, which lands in the second field of Lauf, as the 30 does in the last case.
  const std::vector<std::pair<std::vector<std::string>, W>> faelle = {
      {{"--halten=60", "--koppeln", "--anmelden=3"}, Modus::Halten{60}},
      {{"--koppeln", "--anmelden=3"}, Modus::Koppeln{}},
      {{"--koppeln=aus", "--anmelden=3"}, Modus::Anmelden{3}},
      {{"--anmelden=2.9"}, Modus::Anmelden{2}},
      {{"--lauf"}, Modus::Lauf{0, 1, 0, 0}},
      {{"--lauf=30", "--wechsel=3", "--danach-alle=10", "--ruhe-zuerst=2"}, Modus::Lauf{3, 30, 10, 2}},
  };
  for (const auto& [argumente, wert] : faelle) {
    const auto l = lies(mit(argumente));
    const auto* e = std::get_if<ProbeHostProzess::Einstellung>(&l);
    ASSERT_TRUE(e) << argumente.front();
    EXPECT_TRUE(e->modus.wert == wert) << argumente.front() << " gives " << e->modus.text();
  }

  // An unreadable --wand-jedes falls back to 0 here, whereas an unreadable port or mode value is a
  // usage error.
  const auto l = lies(mit({"--anmelden=1", "--tcp-port=+80", "--wand-jedes=abc", "--fremd", "--befehle=/tmp/b"}));
  const auto& e = std::get<ProbeHostProzess::Einstellung>(l);
  EXPECT_EQ(e.tcpPort, 80);
  EXPECT_EQ(e.udpPort, 47266);
  EXPECT_EQ(e.wandJedes, 0);
  EXPECT_TRUE(e.jedenClientAnnehmen);
  EXPECT_EQ(e.name, "studio");
  EXPECT_EQ(e.datenOrdner, "/daten");
  EXPECT_EQ(e.befehlsPfad, "/tmp/b");
  EXPECT_EQ(e.neuwahlNachAbriss, 3.0);
  EXPECT_EQ(e.handschlagVerzug, 0.0);
  EXPECT_FALSE(std::get<ProbeHostProzess::Einstellung>(lies(mit({"--anmelden=1"}))).jedenClientAnnehmen);
  // The switch takes milliseconds and the setting holds seconds: 20 becomes 0.02.
  EXPECT_EQ(std::get<ProbeHostProzess::Einstellung>(lies(mit({"--anmelden=1", "--handschlag-verzug=20"}))).handschlagVerzug,
            0.02);
}

// The result is always one of the given values, never a mean: the median of 10, 20, 30, 40 is 30,
// the upper of the two middle ones, not 25. No values give "-".
TEST(ProbeHostProgramm, QuantileText) {
  EXPECT_EQ(ProbeHostProzess::stelle(0.5, {}), "-");
  EXPECT_EQ(ProbeHostProzess::stelle(0.5, {10, 20, 30, 40}), "30");
  EXPECT_EQ(ProbeHostProzess::stelle(0.99, {10, 20, 30, 40}), "40");
  EXPECT_EQ(ProbeHostProzess::stelle(0.99, {7}), "7");
}

// The end line says in words why a run failed, one part per failed check,
// and a session's end reason in words with the reason itself in brackets.
TEST(ProbeHostProgramm, TheEndLineSaysWhatWentWrongInWords) {
  // The faultless base: 10 of 10 echoes answered, 3 of 3 focus changes back and the planned end
  // reason yield an empty list. The cases below copy it and add only their own faults.
  TrelvaniProbeHost::ProbeHostSitzung::Zahlen gut;
  gut.echoGesendet = 10;
  gut.echoBeantwortet = 10;
  EXPECT_EQ(ProbeHostProzess::laufMaengel(gut, "probe: Lauf fertig", 3, 3, {}), std::vector<std::string>{});

  // 0 of 0 focus changes is no failure, so only the wrong ID is reported.
  auto fremd = gut;
  fremd.kennungFalsch = 3;
  EXPECT_EQ(ProbeHostProzess::laufMaengel(fremd, "probe: Lauf fertig", 0, 0, {}),
            std::vector<std::string>{"3 Nachrichten des Clients mit einer anderen Geräte-ID als der seines Namens im "
                                     "Hello (idMismatch=3)"});
  // Several faults at once pin the order of the parts: early end, focus changes and their reasons,
  // deadlines, wrong port, unanswered echoes.
  auto schlecht = gut;
  schlecht.echoBeantwortet = 5;
  schlecht.echoFalscherPort = 1;
  schlecht.fristverletzungen = {"wand: 900 ms"};
  EXPECT_EQ(ProbeHostProzess::laufMaengel(schlecht, "closed", 1, 3, {"timeout"}),
            (std::vector<std::string>{"vor der Zeit zu Ende: der Client hat die Verbindung geschlossen (closed)",
                                      "nur 1 von 3 Fokuswechseln kamen zurück", "Fokuswechsel gescheitert: timeout",
                                      "Fristen verfehlt: wand: 900 ms",
                                      "1 UDP-Echos von einem anderen Port als dem des Clients (echoWrongPort=1)",
                                      "nur 5 von 10 UDP-Echos beantwortet"}));

  // "closed" gets the pairing explanation only when pairing was asked for and the Hello had
  // arrived. A reason that is already a sentence passes through unchanged, without brackets.
  const struct {
    const char* grund;
    bool koppeln, helloDa;
    const char* worte;
  } faelle[] = {
      {"closed", true, true,
       "der Client hat die Verbindung geschlossen, ohne die Kopplung zu bestätigen (dort abgelehnt, nicht rechtzeitig "
       "beantwortet oder abgebrochen) (closed)"},
      {"closed", true, false, "der Client hat die Verbindung geschlossen (closed)"},
      {"closed", false, true, "der Client hat die Verbindung geschlossen (closed)"},
      {"hb-timeout", false, true, "vom Client kamen keine Lebenszeichen mehr (hb-timeout)"},
      {"hello-timeout", false, false, "das Hello des Clients kam nicht rechtzeitig (hello-timeout)"},
      {"probe: Client nach 10 s nicht bereit", false, true, "probe: Client nach 10 s nicht bereit"},
  };
  for (const auto& f : faelle) EXPECT_EQ(ProbeHostProzess::endeInWorten(f.grund, f.koppeln, f.helloDa), f.worte) << f.grund;
}

// The help names the data folder the simulator really uses, and its log
// folder is its own, never the client's (which the client prunes).
TEST(ProbeHostProgramm, DataAndLogFoldersAreTheOnesTheHelpNames) {
  // Has to be set before the folders are asked for, since they are worked out from this variable.
  TestSupport::Umgebung lokal("LOCALAPPDATA", "/lokal");
  const auto& hilfe = Programm::nutzung();
  EXPECT_EQ(hilfe.find("~/.local/state"), std::string::npos);
  EXPECT_NE(hilfe.find("(Vorgabe: %LOCALAPPDATA%\\trelvani-lx4-probehost)"), std::string::npos);
  const std::string daten = Schalter::zustandsOrdner("trelvani-lx4-probehost");
  // The separator is a wide character on Windows, hence the cast before it joins a std::string.
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  EXPECT_EQ(daten, std::string("/lokal") + sep + "trelvani-lx4-probehost");
  EXPECT_EQ(Programm::protokollOrdner(), daten + sep + "Logs");
  EXPECT_NE(Programm::protokollOrdner(), Trelvani::DiagLog::logDirectory());
}
