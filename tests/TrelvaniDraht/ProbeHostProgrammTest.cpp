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
std::vector<std::string> mit(std::vector<std::string> extra) {
  std::vector<std::string> a{"--ziel=10.0.0.9", "--ziel-name=PC"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}
Programm::Lesung lies(const std::vector<std::string>& a) { return Programm::lies(a, "studio.example.net", "/daten"); }
}  // namespace

TEST(ProbeHostProgramm, UsagePaths) {
  struct Fall {
    std::vector<std::string> argumente;
    int code;
    std::string fehler;  // standard error; the usage text goes to standard output except for --schnittstelle
  };
  const std::vector<Fall> faelle = {
      {{"--hilfe", "--bla"}, 0, "Unbekannt: --bla\n"},
      {{"--ziel=a", "--ziel-name=b"}, 64, ""},
      {mit({"--anmelden=1", "wort"}), 64, "Unbekannt: wort\n"},
      {{"--ziel-name=b", "--anmelden=1"}, 64, ""},
      {mit({"--anmelden=1", "--tcp-port=0"}), 64, ""},
      {mit({"--anmelden=1", "--tcp-port=65536"}), 64, ""},
      {mit({"--anmelden=1", "--udp-port=abc"}), 64, ""},
      {mit({"--anmelden=1e300"}), 64, ""},
      {mit({"--halten=nan"}), 64, ""},
      {mit({"--halten=inf"}), 64, ""},
      {mit({"--lauf=0x2"}), 64, ""},
      {mit({"--anmelden=0x3"}), 64, ""},
      {mit({"--anmelden=1", "--schnittstelle=eth0"}), 64,
       "--schnittstelle gibt es unter Windows nicht (kein SO_BINDTODEVICE).\n"},
  };
  for (const auto& f : faelle) {
    const auto l = lies(f.argumente);
    const auto* a = std::get_if<Programm::Ausgang>(&l);
    ASSERT_TRUE(a) << f.argumente.back();
    EXPECT_EQ(a->code, f.code) << f.argumente.back();
    EXPECT_EQ(a->fehler, f.fehler) << f.argumente.back();
    const bool nutzung = f.fehler.rfind("--schnittstelle", 0) != 0;
    EXPECT_EQ(a->aus, nutzung ? Programm::nutzung() + "\n" : "");
  }
  EXPECT_EQ(std::count(Programm::nutzung().begin(), Programm::nutzung().end(), '\n'), 27);
}

TEST(ProbeHostProgramm, ModeOrderAndReadings) {
  using W = decltype(Modus::wert);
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
  EXPECT_FALSE(std::get<ProbeHostProzess::Einstellung>(lies(mit({"--anmelden=1"}))).jedenClientAnnehmen);
}

TEST(ProbeHostProgramm, QuantileText) {
  EXPECT_EQ(ProbeHostProzess::stelle(0.5, {}), "-");
  EXPECT_EQ(ProbeHostProzess::stelle(0.5, {10, 20, 30, 40}), "30");
  EXPECT_EQ(ProbeHostProzess::stelle(0.99, {10, 20, 30, 40}), "40");
  EXPECT_EQ(ProbeHostProzess::stelle(0.99, {7}), "7");
}

// The help names the data folder the simulator really uses, and its log
// folder is its own, never the client's (which the client prunes).
TEST(ProbeHostProgramm, DataAndLogFoldersAreTheOnesTheHelpNames) {
  TestSupport::Umgebung lokal("LOCALAPPDATA", "/lokal");
  const auto& hilfe = Programm::nutzung();
  EXPECT_EQ(hilfe.find("~/.local/state"), std::string::npos);
  EXPECT_NE(hilfe.find("(Vorgabe: %LOCALAPPDATA%\\trelvani-lx4-probehost)"), std::string::npos);
  const std::string daten = Schalter::zustandsOrdner("trelvani-lx4-probehost");
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  EXPECT_EQ(daten, std::string("/lokal") + sep + "trelvani-lx4-probehost");
  EXPECT_EQ(Programm::protokollOrdner(), daten + sep + "Logs");
  EXPECT_NE(Programm::protokollOrdner(), Trelvani::DiagLog::logDirectory());
}
