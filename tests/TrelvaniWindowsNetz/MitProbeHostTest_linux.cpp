// The client object in this process, its main queue on a thread of its own,
// against the built host simulator: pairing through the console prompt with
// the screen's lock state, the trust list across a restart and unpairing,
// sleep and wake, and a vanished own address.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Programmlauf.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniWindowsNetz/Kopplung/KonsolenKopplungsanzeige.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"
#include "TrelvaniWindowsNetz/Transport/Win32Netzwache.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using namespace TrelvaniWindowsNetz;
using namespace std::chrono_literals;
using TestSupport::Programmlauf;
namespace Steuerung = Win32Ersatz::Steuerung;

// The console: lines typed by the test, lines printed by the prompt.
struct Konsole {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> eingabe;
  std::vector<std::string> ausgabe;
  void tippe(const std::string& zeile) {
    std::lock_guard<std::mutex> g(m);
    eingabe.push_back(zeile);
    cv.notify_all();
  }
  bool zeigt(const std::string& text, std::chrono::seconds frist = 30s) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, frist, [&] {
      for (const auto& z : ausgabe) {
        if (z.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  void vergiss() {
    std::lock_guard<std::mutex> g(m);
    ausgabe.clear();
  }
  std::string alles() {
    std::lock_guard<std::mutex> g(m);
    std::string t;
    for (const auto& z : ausgabe) t += z + "\n";
    return t;
  }
};

class MitProbeHost : public testing::Test {
 protected:
  void SetUp() override { starteClient(); }
  void TearDown() override { stoppeClient(); }

  void starteClient() {
    konsole = std::make_shared<Konsole>();
    auto k = konsole;
    auto anzeige = KonsolenKopplungsanzeige::erzeuge(
        std::nullopt,
        [k]() -> std::optional<std::string> {
          std::unique_lock<std::mutex> g(k->m);
          k->cv.wait(g, [&] { return !k->eingabe.empty(); });
          auto z = k->eingabe.front();
          k->eingabe.pop_front();
          if (z == "\x04") return std::nullopt;  // end of input
          return z;
        },
        [k](const std::string& t) {
          std::lock_guard<std::mutex> g(k->m);
          k->ausgabe.push_back(t);
          k->cv.notify_all();
        },
        [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); });
    queue = std::make_unique<Trelvani::MainQueue>();
    std::promise<void> gestartet;
    haupt = std::thread([this, anzeige, &gestartet] {
      Einstellung e("pc-e2e", ordner.path() + "/daten");
      e.tcpPort = ports.tcp;
      e.udpPort = ports.udp;
      e.zahlencodeInsProtokoll = true;
      e.kopplungsanzeige = anzeige;
      auto d = WindowsClientProzess::Dienste::vorgabe();
      d.konsolenwache = false;
      d.prozessEnde = [] {};
      client = std::make_shared<WindowsClientProzess>(std::move(e), *queue, std::move(d));
      // The start belongs to the thread that runs the queue.
      queue->post([&] {
        client->starte();
        gestartet.set_value();
      });
      queue->run();
    });
    gestartet.get_future().wait();
  }
  void stoppeClient() {
    imHaupt([this] {
      client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
      client.reset();
    });
    queue->stop();
    haupt.join();
    konsole->tippe("\x04");
  }
  void imHaupt(std::function<void()> f) {
    std::promise<void> fertig;
    queue->post([&] {
      f();
      fertig.set_value();
    });
    fertig.get_future().wait();
  }
  void befehl(const std::string& zeile) {
    imHaupt([&] { client->befehl(zeile); });
  }
  std::unique_ptr<Programmlauf> probe(std::vector<std::string> mehr, const std::string& ziel = "127.0.0.1") {
    std::vector<std::string> a = {"--ziel=" + ziel, "--ziel-name=pc-e2e", "--name=mac-e2e",
                                  "--daten=" + ordner.path() + "/probe", "--spiegeln", "--zahlencode-ins-protokoll"};
    for (auto& s : ports.schalter()) a.push_back(s);
    a.insert(a.end(), mehr.begin(), mehr.end());
    return std::make_unique<Programmlauf>(TRELVANI_PROBEHOST, ordner.path() + "/probe-" + std::to_string(++laeufe), a,
                                          std::map<std::string, std::string>{{"LANG", "C"}});
  }
  // Pairs with the simulator, the user typing `antwort` at the console.
  int koppeln(const std::string& antwort, std::string* codeHost = nullptr, std::string* codeClient = nullptr) {
    konsole->vergiss();
    befehl("fenster auf");
    auto p = probe({"--koppeln"});
    EXPECT_TRUE(konsole->zeigt("Zahlencode: ")) << konsole->alles() << p->fehler();
    std::this_thread::sleep_for(1200ms);  // an answer typed sooner does not count
    konsole->tippe(antwort);
    const int code = p->warte(60s);
    std::smatch t;
    const std::string aus = p->aus();
    const std::string text = konsole->alles();
    if (codeHost && std::regex_search(aus, t, std::regex("Zahlencode: ([0-9]{6})"))) *codeHost = t[1];
    if (codeClient && std::regex_search(text, t, std::regex("Zahlencode: ([0-9]{3}) ([0-9]{3})"))) {
      *codeClient = std::string(t[1]) + std::string(t[2]);
    }
    return code;
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  TestSupport::FreiePorte ports;
  TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
  std::shared_ptr<Konsole> konsole;
  std::unique_ptr<Trelvani::MainQueue> queue;
  std::thread haupt;
  std::shared_ptr<WindowsClientProzess> client;
  int laeufe = 0;
};

}  // namespace

TEST_F(MitProbeHost, AnUnknownHostIsAdmittedOnlyWhileTheWindowIsOpenAndTheScreenUnlocked) {
  // Window closed: refused at the TLS handshake.
  auto zu = probe({"--koppeln"});
  EXPECT_EQ(zu->warte(60s), 1);
  EXPECT_EQ(ereignisse.letztes("tls.reject")->at("why"), "unknown-pin-window-closed");

  // Locked screen: the window does not open.
  Steuerung::setzeEingabedesktop("Winlogon");
  befehl("fenster auf");
  EXPECT_EQ(ereignisse.letztes("cmd.refused")->at("why"), "locked");
  auto gesperrt = probe({"--koppeln"});
  EXPECT_EQ(gesperrt->warte(60s), 1);

  // Open, question shown, then the screen locks: the question is withdrawn.
  Steuerung::setzeEingabedesktop("Default");
  befehl("fenster auf");
  auto p = probe({"--koppeln"});
  ASSERT_TRUE(konsole->zeigt("Zahlencode: ")) << p->fehler();
  Steuerung::setzeEingabedesktop("Winlogon");
  EXPECT_TRUE(konsole->zeigt("Der Bildschirm ist gesperrt: die Kopplung ist abgebrochen.", 10s)) << konsole->alles();
  EXPECT_EQ(p->warte(60s), 1);
  EXPECT_EQ(ereignisse.letztes("pair.answer")->at("why"), "locked");
  Steuerung::setzeEingabedesktop("Default");
  imHaupt([&] { EXPECT_TRUE(client->gekoppelteRechner().empty()); });
}

TEST_F(MitProbeHost, ConsolePromptPairsAndDeclinesWithTheSameCodeOnBothSides) {
  std::string host, hier;
  EXPECT_EQ(koppeln("n", &host, &hier), 1);
  EXPECT_EQ(host, hier);
  EXPECT_EQ(host.size(), 6u);
  EXPECT_TRUE(konsole->zeigt("Abgelehnt. Nichts wurde gespeichert."));
  imHaupt([&] { EXPECT_TRUE(client->gekoppelteRechner().empty()); });

  EXPECT_EQ(koppeln(" J ", &host, &hier), 0);
  EXPECT_EQ(host, hier);
  EXPECT_TRUE(konsole->zeigt("Gekoppelt mit „mac-e2e“."));
  imHaupt([&] { EXPECT_EQ(client->gekoppelteRechner().size(), 1u); });
}

TEST_F(MitProbeHost, APairingThatCannotBeSavedSaysOnTheConsoleThatItHoldsOnlyForThisRun) {
  // The data folder can be read but not written (the injected failure also
  // holds for a test run as root, whom the folder's mode does not stop).
  const std::string daten = ordner.path() + "/daten";
  std::filesystem::permissions(daten, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Steuerung::scheitere("CreateFileW", ERROR_ACCESS_DENIED, 1000);
  const int code = koppeln("j");
  Steuerung::keineFehler();
  std::filesystem::permissions(daten, std::filesystem::perms::owner_all);
  EXPECT_EQ(code, 0);  // the host is told it is paired: the pairing holds in memory
  EXPECT_TRUE(konsole->zeigt("Nicht gespeichert: gekoppelt mit „mac-e2e“ nur, bis dieses Programm endet: die Liste "
                             "der gekoppelten Rechner (vertrauen.json) ließ sich im Datenordner nicht speichern. Nach "
                             "einem Neustart muss neu gekoppelt werden."))
      << konsole->alles();
  EXPECT_FALSE(konsole->zeigt("Gekoppelt", 0s)) << "no line opens as if the pairing were kept";
  const auto unsaved = ereignisse.letztes("pair.unsaved");
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(*unsaved, (TestSupport::Protokollrekorder::Felder{
                          {"dev", "mac-e2e"}, {"why", "write-failed"}, {"holds", "until-exit"}}));
  EXPECT_TRUE(ereignisse.letztes("trust.save.fail"));
  imHaupt([&] { EXPECT_EQ(client->gekoppelteRechner().size(), 1u); });
  EXPECT_FALSE(std::filesystem::exists(daten + "/vertrauen.json"));
}

TEST_F(MitProbeHost, ATrustListOfANewerVersionIsUsedAndNeverWritten) {
  stoppeClient();
  const std::string datei = ordner.path() + "/daten/vertrauen.json";
  const std::string neuer =
      "{\"eintraege\":[{\"name\":\"alt-mac\",\"pin\":\"" + std::string(64, 'a') +
      "\",\"seit\":\"2026-01-02T03:04:05Z\",\"farbe\":\"blau\"}],\"gruppen\":[{\"name\":\"Büro\"}],\"version\":2}";
  std::ofstream(datei, std::ios::binary) << neuer;
  testing::internal::CaptureStderr();
  starteClient();
  const std::string gesagt = testing::internal::GetCapturedStderr();
  EXPECT_NE(gesagt.find("Die Liste der gekoppelten Rechner (vertrauen.json) hat Version 2, dieses Programm kennt 1: "
                        "sie bleibt unberührt; 1 Rechner daraus gelten, neue Kopplungen und Entfernungen nur bis "
                        "zum Ende dieses Laufs.\n"),
            std::string::npos)
      << gesagt;
  const auto geladen = ereignisse.letztes("trust.load.newer");
  ASSERT_TRUE(geladen);
  EXPECT_EQ(*geladen, (TestSupport::Protokollrekorder::Felder{
                          {"place", "localappdata"}, {"version", "2"}, {"entries", "1"}, {"writable", "0"}}));

  EXPECT_EQ(koppeln("j"), 0);
  EXPECT_TRUE(konsole->zeigt("Nicht gespeichert: gekoppelt mit „mac-e2e“ nur, bis dieses Programm endet: die Liste "
                             "der gekoppelten Rechner (vertrauen.json) stammt von einer neueren Version und wird nicht "
                             "überschrieben."))
      << konsole->alles();
  EXPECT_EQ(ereignisse.letztes("trust.save.skip")->at("why"), "newer-version");
  EXPECT_EQ(ereignisse.letztes("pair.unsaved")->at("why"), "newer-version");
  imHaupt([&] { EXPECT_EQ(client->gekoppelteRechner().size(), 2u); });
  std::ifstream gelesen(datei, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(gelesen), {}), neuer);
  std::vector<std::string> namen;
  for (const auto& e : std::filesystem::directory_iterator(ordner.path() + "/daten")) {
    namen.push_back(e.path().filename().string());
  }
  // Beside it only the file of the addresses trusted hosts came from.
  EXPECT_EQ(std::count_if(namen.begin(), namen.end(),
                          [](const std::string& n) { return n.starts_with("vertrauen") && n != "vertrauen-adressen.json"; }),
            1);
}

// A pairing that holds only for this run earns its host's address kept
// slots for this run only: after a restart that host is no longer trusted,
// and its address has none. The newer list's own host keeps its address.
TEST_F(MitProbeHost, APairingOfThisRunOnlyKeepsItsAddressForThisRunOnly) {
  stoppeClient();
  const std::string daten = ordner.path() + "/daten";
  const std::string alt(64, 'a');
  std::ofstream(daten + "/vertrauen.json", std::ios::binary)
      << "{\"eintraege\":[{\"name\":\"alt-mac\",\"pin\":\"" + alt + "\",\"seit\":\"2026-01-02T03:04:05Z\"}],\"version\":2}";
  ASSERT_TRUE(Adressablage::speichere(daten, {{"192.0.2.7", {alt}}}));
  const auto bewaehrt = [&](const std::string& adresse) {
    bool ja = false;
    imHaupt([&] { ja = client->handschlagBewaehrt(adresse); });
    return ja;
  };
  testing::internal::CaptureStderr();
  starteClient();
  testing::internal::GetCapturedStderr();

  ASSERT_EQ(koppeln("j"), 0);
  EXPECT_EQ(ereignisse.letztes("pair.unsaved")->at("why"), "newer-version");
  auto login = probe({"--anmelden=1"});
  EXPECT_EQ(login->warte(60s), 0) << login->fehler();
  EXPECT_TRUE(bewaehrt("127.0.0.1"));  // for this run
  stoppeClient();
  EXPECT_EQ(Adressablage::lade(daten).eintraege, (std::vector<Adressablage::Eintrag>{{"192.0.2.7", {alt}}}));

  ports = TestSupport::FreiePorte{};
  testing::internal::CaptureStderr();
  starteClient();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(bewaehrt("127.0.0.1"));
  EXPECT_TRUE(bewaehrt("192.0.2.7"));
}

TEST_F(MitProbeHost, TrustSurvivesARestartAndUnpairingRefusesTheNextLogin) {
  ASSERT_EQ(koppeln("j"), 0);
  stoppeClient();
  ports = TestSupport::FreiePorte{};  // the old ones may still hold closed connections
  starteClient();
  // The kept handshake slots know the host's address before it comes again.
  bool bewaehrt = false;
  imHaupt([&] { bewaehrt = client->handschlagBewaehrt("127.0.0.1"); });
  EXPECT_TRUE(bewaehrt);
  auto login = probe({"--anmelden=1"});
  EXPECT_EQ(login->warte(60s), 0) << login->fehler();

  std::vector<WindowsClientProzess::GekoppelterRechner> liste;
  imHaupt([&] { liste = client->gekoppelteRechner(); });
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].name, "mac-e2e");
  ASSERT_EQ(liste[0].schluessel.size(), 16u);
  bool ok = false;
  imHaupt([&] { ok = client->entkopple(liste[0].schluessel.substr(0, 15)); });
  EXPECT_FALSE(ok);  // too short to name one host
  imHaupt([&] { ok = client->entkopple(liste[0].schluessel); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(ereignisse.letztes("trust.remove")->at("result"), "ok");
  // The removed host's address loses its kept slots, now and after a restart.
  imHaupt([&] { bewaehrt = client->handschlagBewaehrt("127.0.0.1"); });
  EXPECT_FALSE(bewaehrt);
  auto abgewiesen = probe({"--anmelden=1"});
  EXPECT_EQ(abgewiesen->warte(60s), 1);
  EXPECT_EQ(ereignisse.letztes("tls.reject")->at("why"), "unknown-pin-window-closed");
  stoppeClient();
  EXPECT_TRUE(Adressablage::lade(ordner.path() + "/daten").eintraege.empty());
  starteClient();
  imHaupt([&] { bewaehrt = client->handschlagBewaehrt("127.0.0.1"); });
  EXPECT_FALSE(bewaehrt);
}

// The kept addresses as the next start reads them: a link-local one with
// its zone keeps its slots; one whose pin the trust list no longer holds
// loses them, and so does one of an older file without a pin once no host
// is trusted.
TEST_F(MitProbeHost, KeptAddressesOutliveARestartWithTheirZoneWhileTheirPinIsTrusted) {
  ASSERT_EQ(koppeln("j"), 0);
  stoppeClient();
  const std::string daten = ordner.path() + "/daten";
  const auto gemerkt = Adressablage::lade(daten).eintraege;
  ASSERT_EQ(gemerkt.size(), 1u);
  ASSERT_EQ(gemerkt[0].adresse, "127.0.0.1");
  ASSERT_EQ(gemerkt[0].pins.size(), 1u);
  const std::string pin = gemerkt[0].pins[0];
  ASSERT_TRUE(Adressablage::speichere(daten, {{"fe80::1%lo", {pin}},
                                              {"fe80::2%3", {std::string(64, 'e'), pin}},
                                              {"192.0.2.9", {std::string(64, 'e')}},
                                              {"192.0.2.10", {}},
                                              gemerkt[0]}));
  ports = TestSupport::FreiePorte{};
  starteClient();
  const auto bewaehrt = [&](const std::string& adresse) {
    bool ja = false;
    imHaupt([&] { ja = client->handschlagBewaehrt(adresse); });
    return ja;
  };
  struct Fall {
    const char* adresse;
    bool bewaehrt;
  };
  for (const auto& f : std::vector<Fall>{{"fe80::1%lo", true},
                                         {"fe80::1", false},  // another interface's fe80::1 is another host
                                         {"fe80::2%3", true},
                                         {"192.0.2.9", false},
                                         {"192.0.2.10", true},  // its pin is not known: it may be the host's
                                         {"127.0.0.1", true}}) {
    EXPECT_EQ(bewaehrt(f.adresse), f.bewaehrt) << f.adresse;
  }
  EXPECT_EQ(Adressablage::lade(daten).eintraege,
            (std::vector<Adressablage::Eintrag>{{"fe80::1%lo", {pin}}, {"fe80::2%3", {pin}}, {"192.0.2.10", {}}, gemerkt[0]}));

  // With the host removed, no address is kept for anyone.
  std::vector<WindowsClientProzess::GekoppelterRechner> liste;
  imHaupt([&] { liste = client->gekoppelteRechner(); });
  ASSERT_EQ(liste.size(), 1u);
  bool ok = false;
  imHaupt([&] { ok = client->entkopple(liste[0].schluessel); });
  EXPECT_TRUE(ok);
  for (const char* adresse : {"fe80::1%lo", "fe80::2%3", "192.0.2.10", "127.0.0.1"}) EXPECT_FALSE(bewaehrt(adresse)) << adresse;
  EXPECT_TRUE(Adressablage::lade(daten).eintraege.empty());
}

TEST_F(MitProbeHost, SleepTearsTheLinkDownAndWakeLetsTheHostIn) {
  ASSERT_EQ(koppeln("j"), 0);
  auto halten = probe({"--halten=30"});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  Steuerung::energie(0x0004);
  for (int i = 0; i < 3000 && ereignisse.zeilen("power.sleep.ready").empty(); ++i) std::this_thread::sleep_for(10ms);
  const auto weg = ereignisse.letztes("link.teardown");
  ASSERT_TRUE(weg);
  EXPECT_EQ(weg->at("why"), "sleep");
  // Asleep: no login is taken (until the wake, or 10 s of awake time).
  auto schlafend = probe({"--anmelden=1"});
  EXPECT_EQ(schlafend->warte(60s), 1);
  EXPECT_EQ(ereignisse.letztes("conn.reject")->at("why"), "sleeping");
  Steuerung::energie(0x0012);
  for (int i = 0; i < 3000 && ereignisse.zeilen("power.wake").empty(); ++i) std::this_thread::sleep_for(10ms);
  auto wach = probe({"--anmelden=1"});
  EXPECT_EQ(wach->warte(60s), 0) << wach->fehler();
  halten->signal(SIGTERM);
  halten->warte(60s);
}

TEST_F(MitProbeHost, AVanishedOwnAddressEndsTheSession) {
  ASSERT_EQ(koppeln("j"), 0);
  const auto eigene = [] {
    for (const auto& a : Win32Netzwache::alleAdressen()) {
      if (a.find('.') != std::string::npos && a.rfind("127.", 0) != 0) return a;
    }
    return std::string();
  }();
  if (eigene.empty()) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
  Steuerung::setzeAdapter({{"lo", 24, true, {{"127.0.0.1"}}}, {"eth0", 6, true, {{eigene}}}});
  auto halten = probe({"--halten=30"}, eigene);
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  Steuerung::setzeAdapter({{"lo", 24, true, {{"127.0.0.1"}}}});
  Steuerung::adressenGeaendert();
  for (int i = 0; i < 1000 && ereignisse.zeilen("link.teardown").empty(); ++i) std::this_thread::sleep_for(10ms);
  Steuerung::echteAdapter();
  const auto weg = ereignisse.letztes("link.teardown");
  ASSERT_TRUE(weg);
  EXPECT_EQ(weg->at("why"), "addr-gone");
  // The first suspicion waits the full three seconds; a later address notice
  // only checks again within them.
  const auto verdacht = ereignisse.zeilen("net.suspect");
  ASSERT_FALSE(verdacht.empty());
  EXPECT_EQ(verdacht.front().at("recheckMs"), "3000");
  halten->signal(SIGTERM);
  halten->warte(60s);
}

namespace {

// The main thread is held (another program's slow hook, a long task) while
// the host streams three times as many moves as the move buffer holds: the
// buffer merges instead of growing, drops none, and once the main thread
// runs again the pointer stands where the sent moves add up to.
TEST_F(MitProbeHost, AHeldMainThreadMergesTheStreamedMovesAndKeepsThePointerPath) {
  ASSERT_EQ(koppeln("j"), 0);
  const std::string befehle = ordner.path() + "/probe-befehle.txt";
  auto halten = probe({"--halten=120", "--befehle=" + befehle});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  std::ofstream(befehle, std::ios::app) << "fokus-ruhig\n";
  // The host simulator's own entry moves come first.
  ASSERT_TRUE(halten->zeigt("probe.hold ", 30s)) << halten->fehler();
  std::ofstream(befehle, std::ios::app) << "status\n";
  const auto nachHalt = [&] {
    const auto log = halten->fehler();
    return log.substr(log.find("probe.hold "));
  };
  ASSERT_TRUE(TestSupport::bisWahr([&] { return nachHalt().find("\nprobe.health ") != std::string::npos; }, 30s));
  const auto eingang = std::stoll(TestSupport::feld(TestSupport::letzteZeile(nachHalt(), "probe.health"), "moves"));
  const auto geoeffnet = [&] { return client->udp().zahlen().ereignisse; };
  ASSERT_TRUE(TestSupport::bisWahr([&] { return geoeffnet() == eingang; }, 30s)) << geoeffnet() << " of " << eingang;
  std::string anfang;
  std::int64_t gespielt = 0;
  imHaupt([&] {
    client->befehl("status");
    anfang = ereignisse.feld("client.health", "pos").value_or("");
    gespielt = std::stoll(ereignisse.feld("client.health", "udpBatches").value_or("0"));
  });
  const auto komma = anfang.find(',');
  ASSERT_NE(komma, std::string::npos) << anfang;
  const long x0 = std::stol(anfang.substr(0, komma)), y0 = std::stol(anfang.substr(komma + 1));

  // Held: the main thread waits in a task until the stream has been opened.
  std::promise<void> los;
  auto frei = los.get_future().share();
  std::promise<void> gehalten;
  queue->post([frei, &gehalten] {
    gehalten.set_value();
    frei.wait();
  });
  gehalten.get_future().wait();
  const std::int64_t gesendet = 3 * static_cast<std::int64_t>(TrelvaniLeitung::Ereignisstau::grenze);
  std::string strom;
  for (std::int64_t block = 0; block < gesendet / 16; ++block) {
    // Eight steps one way and eight back, which merge as two runs; every
    // 15th block adds up to +3, +3 (+39, +39 in all).
    for (int i = 0; i < 8; ++i) strom += "bewege 5 -4\n";
    for (int i = 0; i < 7; ++i) strom += "bewege -5 4\n";
    strom += block % 15 == 0 ? "bewege -2 7\n" : "bewege -5 4\n";
  }
  std::ofstream(befehle, std::ios::app) << strom;
  const bool alle = TestSupport::bisWahr([&] { return geoeffnet() == eingang + gesendet; }, 60s);
  los.set_value();
  ASSERT_TRUE(alle) << geoeffnet() - eingang << " of " << gesendet << " moves opened";

  std::optional<TestSupport::Protokollrekorder::Felder> stand;
  const auto gespieltAlles = [&] {
    imHaupt([&] { client->befehl("status"); });
    stand = ereignisse.letztes("client.health");
    return stand && stand->at("pos") == std::to_string(x0 + 39) + "," + std::to_string(y0 + 39);
  };
  EXPECT_TRUE(TestSupport::bisWahr(gespieltAlles, 30s)) << (stand ? stand->at("pos") : "-") << " from " << anfang;
  ASSERT_TRUE(stand);
  EXPECT_GE(std::stoll(stand->at("moveMerged")), gesendet - 2 * static_cast<std::int64_t>(TrelvaniLeitung::Ereignisstau::grenze));
  EXPECT_EQ(stand->at("moveDropped"), "0");
  // The whole stream went in a handful of batches.
  EXPECT_LT(std::stoll(stand->at("udpBatches")) - gespielt, 50);
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
}

}  // namespace
