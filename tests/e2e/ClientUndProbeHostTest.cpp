// The built client (logging input mode) and the built host simulator against
// each other on loopback: pairing confirmed through the client's command
// file, repeated logins, a run with focus rounds and UDP echoes, clipboard
// text, and the refusal paths. Every test uses free ports and its own
// folders; assertions read the simulator's summary line, not only its exit
// code, since some faults are only counted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "TestSupport/Programmlauf.h"
#include "TestSupport/FreiePorte.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TestSupport::feld;
using TestSupport::letzteZeile;
using TestSupport::Programmlauf;
using namespace std::chrono_literals;

class ClientUndProbeHost : public testing::Test {
 protected:
  std::unique_ptr<Programmlauf> client(std::vector<std::string> mehr = {}) {
    std::vector<std::string> a = {"--spiegeln", "--name=" + clientName, "--datenordner=" + pfad("client"),
                                  "--befehle=" + clientBefehle(), "--zahlencode-ins-protokoll"};
    for (auto& s : ports.schalter()) a.push_back(s);
    a.insert(a.end(), mehr.begin(), mehr.end());
    auto lauf = std::make_unique<Programmlauf>(TRELVANI_CLIENT, pfad("client-" + std::to_string(++laeufe)), a,
                                               std::map<std::string, std::string>{{"LOCALAPPDATA", pfad("lokal")},
                                                                                  {"TRELVANI_ERSATZ_ORDNER", pfad("maschine")},
                                                                                  {"LANG", "C"}});
    EXPECT_TRUE(lauf->zeigt("listen.up ")) << lauf->fehler();
    return lauf;
  }
  std::unique_ptr<Programmlauf> probe(std::vector<std::string> mehr, const std::string& daten = "probe") {
    std::vector<std::string> a = {"--ziel=127.0.0.1", "--ziel-name=" + clientName, "--name=mac-e2e",
                                  "--daten=" + pfad(daten), "--spiegeln", "--zahlencode-ins-protokoll"};
    for (auto& s : ports.schalter()) a.push_back(s);
    a.insert(a.end(), mehr.begin(), mehr.end());
    return std::make_unique<Programmlauf>(TRELVANI_PROBEHOST, pfad("probe-" + std::to_string(++laeufe)), a,
                                          std::map<std::string, std::string>{{"LOCALAPPDATA", pfad("lokal-probe")},
                                                                             {"LANG", "C"}});
  }
  std::string pfad(const std::string& name) const { return ordner.path() + "/" + name; }
  std::string clientBefehle() const { return pfad("client-befehle.txt"); }
  static void haengeAn(const std::string& datei, const std::string& zeile) {
    std::ofstream(datei, std::ios::app) << zeile << "\n";
  }
  static std::string zusammenfassung(const Programmlauf& p) { return letzteZeile(p.fehler(), "probe.summary"); }
  // Waits until standard output shows the text.
  static bool sagt(const Programmlauf& p, const std::string& text) {
    for (int i = 0; i < 3000 && p.aus().find(text) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
    return p.aus().find(text) != std::string::npos;
  }

  // Pairs the simulator with a running client: the client's user answers
  // `antwort`. Gives the simulator's exit code.
  int koppeln(Programmlauf& c, const std::string& antwort) {
    auto p = probe({"--koppeln"});
    EXPECT_TRUE(c.zeigt("pair.prompt.shown ", 30s)) << c.fehler() << p->fehler();
    haengeAn(clientBefehle(), antwort);
    const int code = p->warte(150s);
    letzteKopplung = std::move(p);
    return code;
  }

  TestSupport::TempDir ordner;
  TestSupport::FreiePorte ports;
  std::string clientName = "pc-e2e";
  std::unique_ptr<Programmlauf> letzteKopplung;
  int laeufe = 0;
};

TEST_F(ClientUndProbeHost, PairingShowsTheSameCodeOnBothSidesThenLoginsSucceed) {
  auto c = client({"--koppeln"});
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler() << c->fehler();
  const auto summe = zusammenfassung(*letzteKopplung);
  EXPECT_EQ(feld(summe, "mode"), "pair");
  EXPECT_EQ(feld(summe, "result"), "ok") << summe;

  std::smatch treffer;
  const std::string aus = letzteKopplung->aus();
  ASSERT_TRUE(std::regex_search(aus, treffer, std::regex("Zahlencode: ([0-9]{6})"))) << aus;
  const std::string code = treffer[1];
  const auto clientCode = letzteZeile(c->fehler(), "pair.sas");
  EXPECT_EQ(feld(clientCode, "code"), code) << clientCode;
  EXPECT_EQ(feld(letzteZeile(letzteKopplung->fehler(), "pair.sas"), "code"), code);

  auto logins = probe({"--anmelden=3"});
  EXPECT_EQ(logins->warte(120s), 0) << logins->fehler();
  const auto login = zusammenfassung(*logins);
  EXPECT_EQ(feld(login, "mode"), "login");
  EXPECT_EQ(feld(login, "result"), "ok") << login;
  EXPECT_EQ(feld(login, "ok"), "3");
  EXPECT_EQ(feld(login, "of"), "3");
  EXPECT_EQ(feld(login, "codes"), "3 verschiedene");
  EXPECT_EQ(feld(login, "failed"), "");

  // Restarted on the same data folder, the client keeps its identity: the
  // simulator, which pinned it while pairing, still logs in.
  EXPECT_EQ(feld(letzteZeile(c->fehler(), "app.start"), "identity"), "created");
  haengeAn(clientBefehle(), "ende");
  ASSERT_EQ(c->warte(30s), 0) << c->fehler();
  // On the same ports, right after the live session: its connections still
  // sit in TIME_WAIT, and the listener must bind anyway.
  auto wieder = client();
  EXPECT_EQ(feld(letzteZeile(wieder->fehler(), "app.start"), "identity"), "loaded");
  EXPECT_EQ(feld(letzteZeile(wieder->fehler(), "app.start"), "pin"), feld(letzteZeile(c->fehler(), "app.start"), "pin"));
  auto nachStart = probe({"--anmelden=1"});
  EXPECT_EQ(nachStart->warte(60s), 0) << nachStart->fehler() << wieder->fehler();
  EXPECT_EQ(feld(zusammenfassung(*nachStart), "result"), "ok");
}

// A name longer than any host keeps: the client starts, says so, and pairs;
// the simulator, given the whole name, finds the hello's name as expected,
// and in a session every device id the client sends is the one of the name
// it saw.
TEST_F(ClientUndProbeHost, ALongNamePairsWithoutAMismatch) {
  clientName = "pc-e2e-" + std::string(293, 'x');
  auto c = client({"--koppeln"});
  ASSERT_TRUE(sagt(*c, "Trelvani-Client „pc-e2e-" + std::string(57, 'x') + "“ läuft: ")) << c->aus();
  EXPECT_NE(c->aus().find("Der Name ist für Hosts zu lang: sie sehen nur seine ersten 64 von 300 Zeichen."),
            std::string::npos)
      << c->aus();
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler() << c->fehler();
  EXPECT_EQ(feld(zusammenfassung(*letzteKopplung), "result"), "ok") << zusammenfassung(*letzteKopplung);
  EXPECT_EQ(letzteKopplung->fehler().find("probe.namemismatch"), std::string::npos) << letzteKopplung->fehler();
  // A host knows the client by the name it saw, and grants it focus by that name.
  clientName = "pc-e2e-" + std::string(57, 'x');
  auto lauf = probe({"--lauf=6", "--wechsel=1"});
  EXPECT_EQ(lauf->warte(120s), 0) << lauf->fehler();
  const auto summe = zusammenfassung(*lauf);
  EXPECT_EQ(feld(summe, "result"), "ok") << summe;
  EXPECT_EQ(feld(summe, "idMismatch"), "0") << summe;
  EXPECT_EQ(feld(summe, "switchOk"), "1") << summe;
  haengeAn(clientBefehle(), "ende");
  EXPECT_EQ(c->warte(30s), 0) << c->fehler();
}

TEST_F(ClientUndProbeHost, RunAnswersEveryEchoFromTheExpectedPort) {
  auto c = client({"--koppeln"});
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler();
  auto lauf = probe({"--lauf=8"});
  EXPECT_EQ(lauf->warte(120s), 0) << lauf->fehler();
  const auto summe = zusammenfassung(*lauf);
  EXPECT_EQ(feld(summe, "mode"), "run");
  EXPECT_EQ(feld(summe, "result"), "ok") << summe;
  EXPECT_EQ(feld(summe, "end"), "probe: Lauf fertig");
  EXPECT_EQ(feld(summe, "deadline"), "");
  EXPECT_EQ(feld(summe, "idMismatch"), "0");
  EXPECT_EQ(feld(summe, "echoWrongPort"), "0");
  EXPECT_EQ(feld(summe, "udpDrops"), "0");
  EXPECT_GE(std::stoll(feld(summe, "echoRx")), 2) << summe;
  EXPECT_NE(feld(summe, "rttUsMedian"), "-");
  // The client read over the messages it must skip and sent nothing a host
  // does not expect.
  EXPECT_EQ(feld(summe, "unexpected"), "") << summe;
}

// The host grants focus to the client's transport-variant id; every round
// must come back at an edge in time.
TEST_F(ClientUndProbeHost, RunWithFocusRounds) {
  auto c = client({"--koppeln"});
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler();
  auto lauf = probe({"--lauf=14", "--wechsel=3"});
  EXPECT_EQ(lauf->warte(120s), 0) << lauf->fehler();
  const auto summe = zusammenfassung(*lauf);
  EXPECT_EQ(feld(summe, "result"), "ok") << summe;
  EXPECT_EQ(feld(summe, "switchOk"), "3");
  EXPECT_EQ(feld(summe, "switchFail"), "");
  EXPECT_EQ(feld(summe, "deadline"), "");
  EXPECT_GE(std::stoll(feld(summe, "moves")), 30) << summe;
  EXPECT_GE(std::stoll(feld(summe, "tcpInputs")), 21) << summe;
  EXPECT_EQ(feld(summe, "unexpected"), "") << summe;

  // The client's steering at work: each round goes back at its outer left
  // edge once the pushed-off distance reaches the edge distance (65 points;
  // the way back moves 30 points a step), every press is counted as a
  // click, and each focus loss reports the key statistics.
  ASSERT_TRUE(c->zeigt("kbd.keys ", 10s)) << c->fehler();
  const std::string log = c->fehler();
  const auto kante = letzteZeile(log, "edge.transfer");
  EXPECT_EQ(feld(kante, "edge"), "left") << kante;
  EXPECT_EQ(feld(kante, "x"), "0") << kante;
  EXPECT_GE(std::stod(feld(kante, "overshoot")), 65.0) << kante;
  EXPECT_LT(std::stod(feld(kante, "overshoot")), 95.0) << kante;
  int druecke = 0;
  std::istringstream zeilen(log);
  for (std::string z; std::getline(zeilen, z);) {
    if (z.rfind("rx.button ", 0) != 0 || feld(z, "down") != "1") continue;
    ++druecke;
    EXPECT_EQ(feld(z, "n"), "1") << z;  // one press a round, far apart
    if (druecke > 1) {
      EXPECT_NE(feld(z, "hereGapMs"), "<fehlt>") << z;
    }
  }
  EXPECT_GE(druecke, 3);
  const auto tasten = letzteZeile(log, "kbd.keys");
  EXPECT_GE(std::stoll(feld(tasten, "n")), 1) << tasten;
  EXPECT_EQ(feld(tasten, "unknown"), "0") << tasten;
  EXPECT_EQ(feld(tasten, "layout"), "-") << tasten;
  EXPECT_EQ(feld(tasten, "sink"), "log") << tasten;

  // A short run: its only switch falls into the run's last 5 s and still comes.
  auto kurz = probe({"--lauf=6", "--wechsel=1"});
  EXPECT_EQ(kurz->warte(120s), 0) << kurz->fehler();
  const auto kurzSumme = zusammenfassung(*kurz);
  EXPECT_EQ(feld(kurzSumme, "result"), "ok") << kurzSumme;
  EXPECT_EQ(feld(kurzSumme, "switchOk"), "1") << kurzSumme;
  EXPECT_EQ(feld(kurzSumme, "switchFail"), "") << kurzSumme;
}

TEST_F(ClientUndProbeHost, ClipboardTextBothWays) {
  auto c = client({"--koppeln", "--zwischenablage"});
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler();
  const std::string befehle = pfad("probe-befehle.txt");
  auto halten = probe({"--halten=20", "--befehle=" + befehle});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  ASSERT_TRUE(halten->zeigt("kbd.layout.rx ", 10s)) << halten->fehler();
  if (feld(letzteZeile(halten->fehler(), "kbd.layout.rx"), "clipboard") != "1") {
    haengeAn(befehle, "ende");
    halten->warte(30s);
    GTEST_SKIP() << "the client does not announce clipboard support in its keyboard information";
  }
  haengeAn(befehle, "ablage hallo vom host");
  ASSERT_TRUE(halten->zeigt("clip.tx ", 10s));
  EXPECT_EQ(feld(letzteZeile(halten->fehler(), "clip.tx"), "result"), "sent");
  EXPECT_TRUE(c->zeigt("clip.rx ", 10s)) << c->fehler();
  // The client's machine: the text is on its clipboard; then another
  // program there copies text, which reaches the host.
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", pfad("maschine")};
  for (int i = 0; i < 200 && Win32Ersatz::Steuerung::ablagetext() != "hallo vom host"; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(Win32Ersatz::Steuerung::ablagetext(), "hallo vom host");
  Win32Ersatz::Steuerung::fremdeAblage("Hallo vom Client");
  EXPECT_TRUE(halten->zeigt("clip.rx ", 10s)) << c->fehler();
  EXPECT_EQ(feld(letzteZeile(halten->fehler(), "clip.rx"), "bytes"), "16");
  haengeAn(befehle, "ende");
  EXPECT_EQ(halten->warte(30s), 0) << halten->fehler();
}

TEST_F(ClientUndProbeHost, DeclinedPairingFailsAndLeavesTheHostUntrusted) {
  auto c = client({"--koppeln"});
  EXPECT_EQ(koppeln(*c, "nein"), 1);
  const auto summe = zusammenfassung(*letzteKopplung);
  EXPECT_EQ(feld(summe, "mode"), "pair");
  EXPECT_EQ(feld(summe, "result"), "FAIL") << summe;
  // The simulator's end line says in words what the closed connection meant.
  EXPECT_EQ(letzteZeile(letzteKopplung->fehler(), "Probe-Host beendet"),
            "Probe-Host beendet (Code 1): Runde 1: der Client hat die Verbindung geschlossen, ohne die Kopplung zu "
            "bestätigen (dort abgelehnt, nicht rechtzeitig beantwortet oder abgebrochen) (closed)");
  // The client did not trust the simulator: a login is refused.
  auto login = probe({"--anmelden=1", "--fremd"});
  EXPECT_EQ(login->warte(60s), 1);
  EXPECT_EQ(feld(zusammenfassung(*login), "ok"), "0");
}

TEST_F(ClientUndProbeHost, UnknownHostIsRefusedWhileASessionRuns) {
  auto c = client({"--koppeln"});
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler();
  auto lauf = probe({"--lauf=8"});
  ASSERT_TRUE(lauf->zeigt("conn.up ", 30s)) << lauf->fehler();
  // Another identity, which the client never paired with.
  auto fremd = probe({"--anmelden=1", "--fremd"}, "fremd");
  EXPECT_EQ(fremd->warte(60s), 1) << fremd->fehler();
  const auto abgewiesen = zusammenfassung(*fremd);
  EXPECT_EQ(feld(abgewiesen, "result"), "FAIL");
  EXPECT_EQ(feld(abgewiesen, "ok"), "0");
  // The running session was not disturbed.
  EXPECT_EQ(lauf->warte(60s), 0) << lauf->fehler();
  EXPECT_EQ(feld(zusammenfassung(*lauf), "result"), "ok");
}

// The console prompt on the real standard input: the same code on both
// sides, "j" typed there pairs.
TEST_F(ClientUndProbeHost, ConsolePromptOnStandardInputPairs) {
  const std::string fifo = pfad("konsole");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> a = {"--spiegeln", "--name=" + clientName, "--datenordner=" + pfad("client"),
                                "--befehle=" + clientBefehle(), "--koppeln"};
  for (auto& s : ports.schalter()) a.push_back(s);
  Programmlauf c(TRELVANI_CLIENT, pfad("client-konsole"), a,
                 {{"LOCALAPPDATA", pfad("lokal")}, {"TRELVANI_ERSATZ_ORDNER", pfad("maschine")}, {"LANG", "C"}}, fifo);
  ASSERT_TRUE(c.zeigt("listen.up ")) << c.fehler();
  auto p = probe({"--koppeln"});
  for (int i = 0; i < 3000 && c.aus().find("Zahlencode: ") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1200ms);  // an answer typed sooner does not count
  std::ofstream(fifo) << "j\n";
  EXPECT_EQ(p->warte(60s), 0) << p->fehler() << c.fehler();
  std::smatch host, hier;
  const std::string probeAus = p->aus(), clientAus = c.aus();
  ASSERT_TRUE(std::regex_search(probeAus, host, std::regex("Zahlencode: ([0-9]{6})"))) << probeAus;
  ASSERT_TRUE(std::regex_search(clientAus, hier, std::regex("Zahlencode: ([0-9]{3}) ([0-9]{3})"))) << clientAus;
  EXPECT_EQ(std::string(host[1]), std::string(hier[1]) + std::string(hier[2]));
  EXPECT_NE(clientAus.find("Oder: echo ja >> '" + clientBefehle() + "'"), std::string::npos);
  EXPECT_NE(clientAus.find("Gekoppelt mit „mac-e2e“."), std::string::npos) << clientAus;
  haengeAn(clientBefehle(), "ende");
  EXPECT_EQ(c.warte(30s), 0);
}

// Beside the pairing prompt the console gets one line at start (once the
// ports are bound), the health line for "status" and one line at the end
// with its reason, whichever way the client ends.
TEST_F(ClientUndProbeHost, TheConsoleTellsStartStatusAndEnd) {
  const struct {
    const char* wie;
    int signal;
    const char* ende;
  } faelle[] = {{"ende", 0, "Trelvani-Client beendet: Befehl „ende“ (why=command)."},
                {"SIGINT", SIGINT, "Trelvani-Client beendet: Strg+C (why=console-ctrl-c)."}};
  for (const auto& f : faelle) {
    auto c = client();
    const std::string start = "Trelvani-Client „" + clientName + "“ läuft: TCP " + std::to_string(ports.tcp) +
                              ", UDP " + std::to_string(ports.udp) + ", Eingabe log (nur mitschreiben), Protokoll " +
                              pfad("lokal") + "/Trelvani/Logs/trelvani-diag-";
    ASSERT_TRUE(sagt(*c, start)) << f.wie << ": " << c->aus();
    const std::string aus = c->aus();
    const auto anfang = aus.find(start);
    const auto zeile = aus.substr(anfang, aus.find('\n', anfang) - anfang);
    EXPECT_EQ(zeile.substr(zeile.size() - 5), ".log.") << zeile;
    // The log file it names is the one the run writes.
    const auto pfadAnfang = zeile.find(" Protokoll ") + 11;
    const std::string protokoll = zeile.substr(pfadAnfang, zeile.size() - 1 - pfadAnfang);
    EXPECT_NE(TestSupport::liesDatei(protokoll).find("EVT=app.start"), std::string::npos) << protokoll;
    haengeAn(clientBefehle(), "status");
    ASSERT_TRUE(sagt(*c, "Zustand: ")) << c->aus();
    EXPECT_NE(c->aus().find(" state=idle "), std::string::npos) << c->aus();
    if (f.signal != 0) {
      c->signal(f.signal);
    } else {
      haengeAn(clientBefehle(), "ende");
    }
    ASSERT_EQ(c->warte(30s), 0) << c->fehler();
    const std::string alles = c->aus();
    EXPECT_EQ(alles.substr(alles.rfind('\n', alles.size() - 2) + 1), std::string(f.ende) + "\n") << alles;
  }
}

// A start on ports in use fails before it announces anything: neither the
// pairing readiness nor the start line.
TEST_F(ClientUndProbeHost, AStartOnPortsInUseAnnouncesNoReadiness) {
  auto c = client({"--koppeln"});
  ASSERT_TRUE(sagt(*c, "Bereit zum Koppeln")) << c->aus();
  EXPECT_TRUE(sagt(*c, " läuft: ")) << c->aus();
  std::vector<std::string> a = {"--name=zweiter", "--datenordner=" + pfad("zweiter"), "--koppeln"};
  for (auto& s : ports.schalter()) a.push_back(s);
  Programmlauf zweiter(TRELVANI_CLIENT, pfad("zweiter"), a,
                       {{"LOCALAPPDATA", pfad("lokal-zweiter")}, {"TRELVANI_ERSATZ_ORDNER", pfad("maschine-zweiter")},
                        {"LANG", "C"}});
  EXPECT_EQ(zweiter.warte(60s), 1) << zweiter.fehler();
  // The UDP port is bound first; the line names it and the cause in words.
  EXPECT_EQ(zweiter.fehler(),
            "Start gescheitert: UDP-Port " + std::to_string(ports.udp) + ": schon belegt (Winsock 10048)\n");
  EXPECT_EQ(zweiter.aus(), "");
}

// The simulator says in one line why it ended, also when the client turns it
// away before any log line of its own would tell.
// The client's console says so too: who was turned away and how to let it
// in, and it counts the refusal in its health line; a paired host's
// connection and its end each get a line.
TEST_F(ClientUndProbeHost, TheSimulatorSaysWhyItEnded) {
  auto c = client();  // pairing window closed
  auto p = probe({"--koppeln"});
  EXPECT_EQ(p->warte(60s), 1);
  const auto zeile = letzteZeile(p->fehler(), "Probe-Host beendet");
  EXPECT_EQ(zeile.rfind("Probe-Host beendet (Code 1): Runde 1: ", 0), 0u) << p->fehler();
  EXPECT_NE(zeile.find("Kopplung nicht offen"), std::string::npos) << zeile;
  ASSERT_TRUE(sagt(*c, "Neuer Host abgewiesen: Schlüssel ")) << c->aus();
  const std::string pin = feld(letzteZeile(c->fehler(), "tls.reject"), "pin");
  EXPECT_NE(c->aus().find("Neuer Host abgewiesen: Schlüssel " + pin + " von 127.0.0.1:"), std::string::npos) << c->aus();
  EXPECT_NE(c->aus().find("; das Kopplungsfenster ist zu (why=window-closed). Zum Koppeln „fenster auf“ in die "
                          "Befehlsdatei schreiben, dann am Mac noch einmal koppeln.\n"),
            std::string::npos)
      << c->aus();
  haengeAn(clientBefehle(), "status");
  ASSERT_TRUE(sagt(*c, "Zustand: ")) << c->aus();
  EXPECT_NE(c->aus().find(" pinRejected=1 "), std::string::npos) << c->aus();

  haengeAn(clientBefehle(), "fenster auf");
  ASSERT_TRUE(c->zeigt("pair.window state=open")) << c->fehler();
  ASSERT_EQ(koppeln(*c, "ja"), 0) << letzteKopplung->fehler();
  EXPECT_EQ(letzteZeile(letzteKopplung->fehler(), "Probe-Host beendet"), "Probe-Host beendet (Code 0): alles wie erwartet");
  ASSERT_TRUE(sagt(*c, "Verbindung mit Host „mac-e2e“ beendet: der Host hat die Verbindung geschlossen (why=closed).\n"))
      << c->aus();
  // Paired now: a login says its coming and its going, once each.
  const std::size_t vorher = c->aus().size();
  auto login = probe({"--anmelden=1"});
  EXPECT_EQ(login->warte(60s), 0) << login->fehler();
  for (int i = 0; i < 3000 && c->aus().find("beendet: ", vorher) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  const std::string danach = c->aus().substr(vorher);
  EXPECT_EQ(danach.rfind("Host „mac-e2e“ verbindet sich (127.0.0.1:", 0), 0u) << danach;
  const auto zweite = danach.find('\n') + 1;
  EXPECT_EQ(danach.substr(zweite),
            "Verbindung mit Host „mac-e2e“ beendet: der Host hat die Verbindung geschlossen (why=closed).\n")
      << danach;
}

// A target name that does not resolve is said in words (a name the
// resolver refuses without asking the network).
TEST_F(ClientUndProbeHost, AnUnresolvableTargetIsSaidInWords) {
  std::vector<std::string> a = {"--ziel=nicht..da", "--ziel-name=x", "--anmelden=1", "--daten=" + pfad("probe")};
  for (auto& s : ports.schalter()) a.push_back(s);
  Programmlauf p(TRELVANI_PROBEHOST, pfad("probe-name"), a, {{"LOCALAPPDATA", pfad("lokal-probe")}, {"LANG", "C"}});
  EXPECT_EQ(p.warte(60s), 1);
  const auto zeile = letzteZeile(p.fehler(), "Probe-Host beendet");
  EXPECT_EQ(zeile.rfind("Probe-Host beendet (Code 1): Runde 1: tcp: Rechnername nicht..da: Rechnername ", 0), 0u) << zeile;
  EXPECT_NE(zeile.find(" (getaddrinfo "), std::string::npos) << zeile;
  EXPECT_EQ(zeile.find("Fehler"), std::string::npos) << zeile;
}

TEST_F(ClientUndProbeHost, SimulatorRefusesAClientItNeverPaired) {
  auto c = client();
  auto login = probe({"--anmelden=1"});
  EXPECT_EQ(login->warte(60s), 1);
  const auto fehler = letzteZeile(login->fehler(), "conn.fail");
  EXPECT_EQ(feld(fehler, "phase"), "tls") << login->fehler();
  EXPECT_EQ(feld(fehler, "pinRejected"), "1");
  EXPECT_EQ(feld(zusammenfassung(*login), "result"), "FAIL");
}

}  // namespace
