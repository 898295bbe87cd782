// The client's advertising wiring: the mode's decision, the coordinator on
// loopback, the health fields and the goodbye before the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "Trelvani/Focus/OwnServiceNames.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

namespace {

namespace Protokoll = TrelvaniLeitung::Protokoll;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsNetz::WindowsClientProzess;
using TrelvaniWindowsWerbung::Werbewahl;
using namespace std::chrono_literals;

// Runs a real client on a manual clock with its outside services replaced. A test calls starte,
// lets the client proceed through bis, and reads the results from the recorded events, the console
// lines and the count of process ends.
class Werbung : public testing::Test {
 protected:
  // Each case of a table starts with no events.
  void SetUp() override { protokoll_.vergiss(); }
  // The service callbacks hold `this`, and the console lines and the recorder are declared after
  // the client, so they would be destroyed before it. Dropping the client here lets it go while
  // they still exist.
  void TearDown() override { client.reset(); }
  // The client's name is unique to the run, followed by `anhang`.
  void starte(Werbewahl wahl, std::optional<std::string> rechner = "prueflinux", const std::string& anhang = "") {
    // Static, so that every start within one run shares the number, while the process id and the
    // number together keep parallel runs apart.
    static const auto zahl = std::random_device{}() % 100000;
    Einstellung e("Werbebuero-" + std::to_string(::getpid()) + "-" + std::to_string(zahl) + anhang,
                  ordner.path() + "/daten");
    const TestSupport::FreiePorte ports;  // fresh for every start: a closed listener may linger
    e.tcpPort = ports.tcp;
    e.udpPort = ports.udp;
    e.werbung = wahl;
    WindowsClientProzess::Dienste d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = false;
    d.vertrauensAblage = [](const std::string&) { return nullptr; };
    // Counts the end instead of ending the test process; a test waits for 1 to know that the
    // shut-down is complete.
    d.prozessEnde = [this] { ++enden; };
    // An empty value plays a machine whose name cannot be found, which makes the advertisement
    // fail with "name".
    d.werbeRechner = [rechner] { return rechner; };
    d.werbeAdressen = [] { return std::vector<std::string>{"127.0.0.1"}; };
    d.konsole = [this](const std::string& zeile) { konsole.push_back(zeile); };
    // Settings and services are moved away here; tests read the name back from the client's own
    // settings.
    client = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    client->starte();
  }
  // Runs the queue (its clock in 10 ms steps) until the condition holds.
  template <typename F>
  bool bis(F bedingung) {
    return TestSupport::bisBedient([this] { treiber.advance(10ms); }, bedingung);
  }
  std::vector<Protokoll::Felder> alle(const std::string& name) { return protokoll_.zeilen(name); }

  TestSupport::TempDir ordner;
  // Needs the folder's path while it is constructed, so it must stay declared after `ordner`.
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<WindowsClientProzess> client;
  int enden = 0;
  std::vector<std::string> konsole;

 private:
  TestSupport::Protokollrekorder protokoll_{TestSupport::Protokollrekorder::prozessprotokoll};
};

}  // namespace

TEST_F(Werbung, ModesThatAdvertiseNothing) {
  struct Fall {
    Werbewahl wahl;
    std::optional<std::string> rechner;
    Protokoll::Felder felder;
  };
  const std::vector<Fall> faelle = {
      {Werbewahl::aus(), "pc", {{"result", "off"}, {"why", "switch"}}},
      {Werbewahl::echt(false), "pc", {{"result", "refused"}, {"why", "real-type-unconfirmed"}, {"mode", "echt"}}},
      {Werbewahl::mess(), std::nullopt, {{"result", "failed"}, {"why", "name"}, {"type", "_trelvani-mess._tcp"}}},
  };
  for (const auto& f : faelle) {
    // Called by hand for each row, since the framework does so only once per test: without it the
    // events of the row before would break the count of one. The console lines need their own
    // clearing.
    SetUp();
    konsole.clear();
    starte(f.wahl, f.rechner);
    const auto e = alle("disco.advertise");
    ASSERT_EQ(e.size(), 1u) << f.wahl.name();
    EXPECT_EQ(e[0], f.felder);
    EXPECT_EQ(client->beworben(), "-");
    EXPECT_TRUE(client->werbeStand().empty());
    EXPECT_EQ(client->eigeneNamen().size(), 2u);
    ASSERT_EQ(konsole.size(), 1u);
    EXPECT_EQ(konsole[0].find("bekannt gemacht"), std::string::npos) << konsole[0];
    client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
    // Read without running the queue: with nothing advertised there is no goodbye to wait for, so
    // the exit is logged within beende. The dash means no goodbye was due.
    EXPECT_EQ(alle("app.exit").back().at("goodbye"), "-");
    TearDown();
  }
}

TEST_F(Werbung, MeasurementRunStandsAndSaysGoodbyeBeforeTheEnd) {
  starte(Werbewahl::mess());
  ASSERT_TRUE(client->bekanntmachung());
  ASSERT_TRUE(bis([&] { return client->beworben() == "1"; }));
  const auto ok = alle("disco.advertise");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].at("result"), "ok");
  EXPECT_EQ(ok[0].at("port"), std::to_string(client->tcpPort()));
  EXPECT_EQ(ok[0].at("type"), "_trelvani-mess._tcp");
  // The start line names the advertised name.
  ASSERT_EQ(konsole.size(), 1u);
  EXPECT_NE(konsole[0].find(", bekannt gemacht als „" + client->einstellung.name + "“ (mess), "), std::string::npos)
      << konsole[0];
  const auto stand = client->werbeStand();
  EXPECT_EQ(stand.at("mdnsStarts"), "1");
  // Only compared with zero, because the number of packets sent depends on how far the clock ran.
  EXPECT_NE(stand.at("mdnsTx"), "0");

  client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
  // Here beende alone is not enough: the goodbye goes out first, and the end follows only as the
  // queue is served.
  ASSERT_TRUE(bis([&] { return enden == 1; }));
  const auto exit = alle("app.exit");
  ASSERT_EQ(exit.size(), 1u);
  EXPECT_EQ(exit[0].at("goodbye"), "1");
  EXPECT_EQ(client->bekanntmachung()->zaehler().abschiede, 1);
  EXPECT_EQ(alle("client.health").back().at("advertised"), "1");
}

// Under a long name the console says that hosts see it cut, and the start
// line names the client and its advertisement as hosts see them.
TEST_F(Werbung, ALongNameIsShownAsHostsSeeIt) {
  // The suffix alone exceeds both limits. What precedes the run of w's is far shorter than 63
  // characters, so both cuts fall inside that run and keep the part unique to the run.
  starte(Werbewahl::mess(), "prueflinux", "-" + std::string(300, 'w'));
  const std::string& name = client->einstellung.name;
  ASSERT_EQ(konsole.size(), 2u);
  // rfind from position 0 matches only at the very start. The full length that follows is left
  // open, as the digits of the process id and number vary.
  EXPECT_EQ(konsole[0].rfind("Der Name ist für Hosts zu lang: sie sehen nur seine ersten 64 von ", 0), 0u) << konsole[0];
  EXPECT_EQ(konsole[1].rfind("Trelvani-Client „" + name.substr(0, 64) + "“ läuft: ", 0), 0u) << konsole[1];
  // One character less than in the line above: the advertised name is a single DNS label, which
  // holds at most 63 bytes. The name is plain ASCII, so characters and bytes agree.
  EXPECT_NE(konsole[1].find(", bekannt gemacht als „" + name.substr(0, 63) + "“ (mess), "), std::string::npos)
      << konsole[1];
  client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
  ASSERT_TRUE(bis([&] { return enden == 1; }));
}
