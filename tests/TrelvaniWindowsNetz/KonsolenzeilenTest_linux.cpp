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

// The start line shows the name as a host sees it, and a long name gets a
// word of its own: how many of its characters a host sees.
TEST(Konsolenzeilen, ANameHostsSeeCutIsShownCutAndSaidSo) {
  const std::string familie = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 11 bytes, one character
  std::string familien, zerlegt;
  for (int i = 0; i < 100; ++i) familien += familie;
  for (int i = 0; i < 64; ++i) zerlegt += "e\xCC\x81";  // composes to 64 characters
  std::string zusammen;
  for (int i = 0; i < 64; ++i) zusammen += "\xC3\xA9";
  const struct {
    std::string name;
    std::string gesehen;
    std::optional<std::string> wort;
  } faelle[] = {
      {"testpc", "testpc", std::nullopt},
      {std::string(64, 'a'), std::string(64, 'a'), std::nullopt},
      {std::string(65, 'a'), std::string(64, 'a'),
       "Der Name ist für Hosts zu lang: sie sehen nur seine ersten 64 von 65 Zeichen."},
      {std::string(300, 'a'), std::string(64, 'a'),
       "Der Name ist für Hosts zu lang: sie sehen nur seine ersten 64 von 300 Zeichen."},
      // The hello carries 255 bytes of the name: 23 such characters.
      {familien, familien.substr(0, 23 * familie.size()),
       "Der Name ist für Hosts zu lang: sie sehen nur seine ersten 23 von 100 Zeichen."},
      {zerlegt, zusammen, std::nullopt},
      {"pc\x01", "pc", std::nullopt},
      {"pc\xFF", "pc\xEF\xBF\xBD", std::nullopt},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Konsolenzeilen::gesehenerName(f.name), f.gesehen) << f.name;
    EXPECT_EQ(Konsolenzeilen::namensKuerzung(f.name), f.wort) << f.name;
  }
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

// "fenster" without "auf" always closes; the line says how the word was read
// and whether there was anything to close. "fenster zu" on an open window
// is answered by the prompt's own line.
TEST(Konsolenzeilen, FensterWithoutAufSaysWhatItClosed) {
  const struct {
    std::string zeile, wort;
    bool warOffen, angesagt;
    std::optional<std::string> erwartet;
  } faelle[] = {
      {"fenster zu", "zu", true, true, std::nullopt},
      {"fenster zu", "zu", false, false, "Befehl „fenster zu“: das Kopplungsfenster ist schon zu, nichts geändert."},
      // Open behind a locked screen: the prompt has nothing to say, this line does.
      {"fenster zu", "zu", true, false, "Befehl „fenster zu“: das Kopplungsfenster wird geschlossen."},
      {"fenster", "", true, true,
       "Befehl „fenster“: ohne Angabe gelesen als „fenster zu“; das Kopplungsfenster wird geschlossen."},
      {"fenster", "", false, false,
       "Befehl „fenster“: ohne Angabe gelesen als „fenster zu“; das Kopplungsfenster ist schon zu, nichts geändert."},
      {"fenster blah", "blah", true, true,
       "Befehl „fenster blah“: „blah“ ist nicht auf|zu; das Kopplungsfenster wird geschlossen, wie ohne Angabe."},
      {"fenster blah", "blah", false, false,
       "Befehl „fenster blah“: „blah“ ist nicht auf|zu; gelesen als „fenster zu“, wie ohne Angabe; das "
       "Kopplungsfenster ist schon zu, nichts geändert."},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Konsolenzeilen::fensterZu(f.zeile, f.wort, f.warOffen, f.angesagt), f.erwartet)
        << f.zeile << " " << f.warOffen << f.angesagt;
  }
  EXPECT_EQ(Konsolenzeilen::aufwachenOhneZahl("aufwachen abc", "abc"),
            "Befehl „aufwachen abc“: „abc“ ist keine Zahl von Sekunden (ab 0); gemeldet wird ein Aufwachen ohne "
            "Schlafdauer, wie ohne Angabe.");
}

// A paired host's coming and going, and a new host turned away while
// pairing takes nobody: who, why, and how to let it in.
TEST(Konsolenzeilen, HostsComingGoingAndTurnedAway) {
  using TrelvaniLeitung::Endgrund;
  const struct {
    std::string zeile;
    std::string erwartet;
  } faelle[] = {
      {Konsolenzeilen::hostKommt("mac\nstudio", "127.0.0.1:50123"), "Host „mac studio“ verbindet sich (127.0.0.1:50123)."},
      {Konsolenzeilen::hostGeht("mac", Endgrund::leitungZu),
       "Verbindung mit Host „mac“ beendet: der Host hat die Verbindung geschlossen (why=closed)."},
      {Konsolenzeilen::hostGeht("mac", Endgrund::befehl), "Verbindung mit Host „mac“ beendet: Befehl „trennen“ (why=command)."},
      {Konsolenzeilen::hostGeht("mac", {Endgrund::tls, "reset"}),
       "Verbindung mit Host „mac“ beendet: die TLS-Verbindung ist gescheitert (why=tls: reset)."},
      {Konsolenzeilen::hostGeht("mac", {Endgrund::fremd, "probe: Ende"}),
       "Verbindung mit Host „mac“ beendet: Grund probe: Ende (why=probe: Ende)."},
      {Konsolenzeilen::hostAbgewiesen("0123456789abcdef", "127.0.0.1:50123", "window-closed", true),
       "Neuer Host abgewiesen: Schlüssel 0123456789abcdef von 127.0.0.1:50123; das Kopplungsfenster ist zu "
       "(why=window-closed). Zum Koppeln „fenster auf“ in die Befehlsdatei schreiben, dann am Mac noch einmal koppeln."},
      {Konsolenzeilen::hostAbgewiesen("0123456789abcdef", "[::1]:50123", std::nullopt, false),
       "Neuer Host abgewiesen: Schlüssel 0123456789abcdef von [::1]:50123; das Kopplungsfenster ist zu "
       "(why=window-closed). Zum Koppeln das Kopplungsfenster öffnen (im Einrichtungsfenster, oder mit --koppeln "
       "starten), dann am Mac noch einmal koppeln."},
      {Konsolenzeilen::hostAbgewiesen("0123456789abcdef", "127.0.0.1:50123", "locked", true),
       "Neuer Host abgewiesen: Schlüssel 0123456789abcdef von 127.0.0.1:50123; der Bildschirm ist gesperrt "
       "(why=locked). Zum Koppeln den Bildschirm entsperren; ist das Kopplungsfenster zu, auch „fenster auf“ in die "
       "Befehlsdatei schreiben, dann am Mac noch einmal koppeln."},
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

  // The same brake for connections says what its count is about.
  Konsolenzeilen::Befehlsbremse verbindungen{Konsolenzeilen::Befehlsbremse::Art::verbindungen};
  for (int i = 0; i < 22; ++i) verbindungen.sage("v", 1.0);
  EXPECT_EQ(verbindungen.sage("danach", 2.0),
            (std::vector<std::string>{
                "… 2 weitere Zeilen zu Verbindungen nicht gezeigt (im Protokoll steht jede Verbindung).", "danach"}));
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

// What the start found in the data folder: only what the user must act on
// or know is said, and names from the disk come out on one clean line.
TEST(Konsolenzeilen, TheDataFolderLinesSayWhatTheUserMustKnow) {
  using F = TrelvaniWindowsNetz::Ablagedatei::Ordnerrechte::Fall;
  const struct {
    F fall;
    const char* teil;  // nullptr: nothing said
  } faelle[] = {
      {F::eigen, nullptr},
      {F::fehlt, nullptr},
      {F::verschaerft, nullptr},
      {F::fremd, "gehört einem anderen Konto (Modus 0777)"},
      {F::offen, "ließ sich nicht auf 0700 setzen"},
  };
  for (const auto& f : faelle) {
    const auto zeile = Konsolenzeilen::ordnerrechte("/daten\nx", {f.fall, 0777});
    EXPECT_EQ(zeile.has_value(), f.teil != nullptr) << TrelvaniWindowsNetz::Ablagedatei::text(f.fall);
    if (zeile && f.teil) {
      EXPECT_NE(zeile->find(f.teil), std::string::npos) << *zeile;
      EXPECT_EQ(zeile->find('\n'), std::string::npos) << *zeile;
    }
  }
  const auto ersetzt = Konsolenzeilen::identitaetErsetzt("identitaet.unlesbar-1\x1b[2J.json", "unseal-13");
  EXPECT_NE(ersetzt.find("why=unseal-13"), std::string::npos);
  EXPECT_NE(ersetzt.find("neu gekoppelt"), std::string::npos);
  EXPECT_EQ(ersetzt.find('\x1b'), std::string::npos) << ersetzt;
  EXPECT_EQ(Konsolenzeilen::identitaetErsetzt(std::nullopt, "content").find("liegt als"), std::string::npos);
  EXPECT_NE(Konsolenzeilen::vertrauenUnlesbar(true).find("neu gekoppelt"), std::string::npos);
  EXPECT_NE(Konsolenzeilen::vertrauenUnlesbar(false).find("bis zum Ende dieses Laufs"), std::string::npos);
  EXPECT_NE(Konsolenzeilen::einstellungenUnlesbar(std::nullopt, "read-5").find("nicht gespeichert"), std::string::npos);
  const auto adressen = Konsolenzeilen::adressenUnlesbar("vertrauen-adressen.unlesbar-1\x1b[2J.json");
  EXPECT_NE(adressen.find("vertrauen-adressen.json"), std::string::npos);
  EXPECT_NE(adressen.find("„vertrauen-adressen.unlesbar-1"), std::string::npos) << adressen;
  EXPECT_EQ(adressen.find('\x1b'), std::string::npos) << adressen;
  EXPECT_NE(Konsolenzeilen::adressenUnlesbar(std::nullopt).find("nicht geschrieben"), std::string::npos);
}

}  // namespace
