// The console lines beside the pairing prompt, and the README's list of
// commands against the one command table (read from the source tree).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

namespace {

using TrelvaniWindowsNetz::Eingabeweg;
using TrelvaniWindowsNetz::Konsolenzeilen;

TEST(Konsolenzeilen, TheStartLineNamesPortsInputModeLogAndTheAdvertisedName) {
  Konsolenzeilen::Start s;
  s.name = "testpc";
  s.tcpPort = 47265;
  s.udpPort = 47266;
  s.protokoll = "/home/a/AppData/Local/Trelvani/Logs/trelvani-diag-1800000000.log";
  EXPECT_EQ(Konsolenzeilen::start(s),
            "Trelvani-Client „testpc“ läuft: TCP 47265, UDP 47266, Eingabe log (nur mitschreiben), Protokoll "
            "/home/a/AppData/Local/Trelvani/Logs/trelvani-diag-1800000000.log.");
  s.eingabe = Eingabeweg::system;
  s.beworben = "testpc (2)";
  s.werbeart = "mess";
  s.protokoll.reset();
  EXPECT_EQ(Konsolenzeilen::start(s),
            "Trelvani-Client „testpc“ läuft: TCP 47265, UDP 47266, Eingabe system (SendInput), bekannt gemacht als "
            "„testpc (2)“ (mess), Protokoll keins.");
  // A name from the command line cannot break the line.
  s.name = "pc\nGefälscht";
  EXPECT_EQ(Konsolenzeilen::start(s).find('\n'), std::string::npos);
}

TEST(Konsolenzeilen, TheHealthLineAndTheEndLineKeepTheLoggedWords) {
  EXPECT_EQ(Konsolenzeilen::zustand({{"state", "betrieb"}, {"peer", "mac\x1b[2J"}, {"focus", "1"}}),
            "Zustand: focus=1 peer=mac\\x1B[2J state=betrieb");
  const struct {
    const char* grund;
    const char* zeile;
  } faelle[] = {
      {"command", "Trelvani-Client beendet: Befehl „ende“ (why=command)."},
      {"console-ctrl-c", "Trelvani-Client beendet: Strg+C (why=console-ctrl-c)."},
      {"console-close", "Trelvani-Client beendet: Konsole geschlossen (why=console-close)."},
      {"console-shutdown", "Trelvani-Client beendet: Herunterfahren (why=console-shutdown)."},
      {"window-endsession", "Trelvani-Client beendet: die Windows-Sitzung endet (why=window-endsession)."},
      {"neu", "Trelvani-Client beendet: Grund neu (why=neu)."},
  };
  for (const auto& f : faelle) EXPECT_EQ(Konsolenzeilen::ende(f.grund), f.zeile);
}

// A command that is not carried out, or not as written, says so in one
// line naming the line as written (made single-line) and what was done.
TEST(Konsolenzeilen, CommandsThatAreNotDoneAsWrittenSaySo) {
  const std::vector<std::string> formen = {"ja", "fenster auf|zu"};
  const struct {
    std::string zeile;
    std::string erwartet;
  } faelle[] = {
      {Konsolenzeilen::befehlUnbekannt("fokus", formen),
       "Befehl „fokus“ unbekannt, nichts ausgeführt. Befehle: ja, fenster auf|zu."},
      {Konsolenzeilen::befehlUnbekannt("x\x1b[2J", formen),
       "Befehl „x\\x1B[2J“ unbekannt, nichts ausgeführt. Befehle: ja, fenster auf|zu."},
      {Konsolenzeilen::befehlAbgelehnt("ja", "no-request"), "Befehl „ja“ abgelehnt: keine Kopplungsfrage offen (why=no-request)."},
      {Konsolenzeilen::befehlAbgelehnt("fenster auf", "locked"),
       "Befehl „fenster auf“ abgelehnt: der Bildschirm ist gesperrt (why=locked)."},
      {Konsolenzeilen::befehlAbgelehnt("update", "update-off"),
       "Befehl „update“ abgelehnt: die Prüfung auf neue Versionen ist aus (--update-pruefung) (why=update-off)."},
      {Konsolenzeilen::befehlAbgelehnt("nein", "neu"), "Befehl „nein“ abgelehnt: Grund neu (why=neu)."},
      {Konsolenzeilen::befehlAngabe("abgeben oben", "oben", "links|rechts", "abgegeben wird an der linken Kante"),
       "Befehl „abgeben oben“: „oben“ ist nicht links|rechts; abgegeben wird an der linken Kante."},
      {Konsolenzeilen::befehlRest("status jetzt gleich", {"status", "jetzt", "gleich"}, 1, ""),
       "Befehl „status jetzt gleich“: „jetzt gleich“ übergangen; status nimmt keine Angabe."},
      {Konsolenzeilen::befehlRest("abgeben links x", {"abgeben", "links", "x"}, 2, "links|rechts"),
       "Befehl „abgeben links x“: „x“ übergangen; abgeben nimmt nur links|rechts."},
      {Konsolenzeilen::befehlOhneSitzung("trennen"), "Befehl „trennen“: keine Verbindung zu einem Host, nichts ausgeführt."},
  };
  for (const auto& f : faelle) EXPECT_EQ(f.zeile, f.erwartet);
}

// A flood of command lines gets at most 20 console lines a second; the
// lines left out are counted in the next line said.
TEST(Konsolenzeilen, TheBrakeLetsTwentyLinesASecondThroughAndCountsTheRest) {
  Konsolenzeilen::Befehlsbremse bremse;
  std::size_t gesagt = 0;
  for (int i = 0; i < 1000; ++i) gesagt += bremse.sage("z", 5.0 + i * 0.0001).size();
  EXPECT_EQ(gesagt, 20u);
  EXPECT_EQ(bremse.sage("z", 5.5), std::vector<std::string>{});
  EXPECT_EQ(bremse.sage("danach", 6.0),
            (std::vector<std::string>{"… 981 weitere Zeilen zu Befehlen nicht gezeigt (im Protokoll steht jeder Befehl).",
                                      "danach"}));
  EXPECT_EQ(bremse.sage("wieder", 6.1), std::vector<std::string>{"wieder"});
}

// The README lists the commands in the sentence on the command file, in
// backticks, in table order; every word of the table is there and no other.
TEST(Konsolenzeilen, TheReadmeListsTheCommandsOfTheTable) {
  std::ifstream datei(std::string(TRELVANI_QUELLE) + "/README.md");
  ASSERT_TRUE(datei) << TRELVANI_QUELLE;
  std::ostringstream inhalt;
  inhalt << datei.rdbuf();
  std::string text = inhalt.str();
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  const std::string einleitung = "commands appended to that file, one per line (";
  const auto anfang = text.find(einleitung);
  ASSERT_NE(anfang, std::string::npos);
  const auto ende = text.find(')', anfang + einleitung.size());
  ASSERT_NE(ende, std::string::npos);
  const std::string liste = text.substr(anfang + einleitung.size(), ende - anfang - einleitung.size());
  std::vector<std::string> readme;
  const std::regex form("`([^`]*)`");
  for (std::sregex_iterator it(liste.begin(), liste.end(), form), aus; it != aus; ++it) readme.push_back((*it)[1]);
  EXPECT_EQ(readme, TrelvaniWindowsNetz::WindowsClientProzess::befehlsformen()) << liste;
}

}  // namespace
