// The client object in the process, on loopback sockets, with the main queue
// on a manual clock: the listener and UDP socket rebuild schedule, the accept
// gate, the commands, the health line and the shut-down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "TestSupport/ErsterFlug.h"
#include "TestSupport/FreiePorte.h"
#include "TestSupport/Faeden.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace Protokoll = TrelvaniLeitung::Protokoll;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsNetz::WindowsClientProzess;
using namespace std::chrono_literals;

// Holds a port on all addresses, as another program would.
class Besetzt {
 public:
  Besetzt(int art, std::uint16_t port) : fd_(::socket(AF_INET6, art, 0)) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (art != SOCK_STREAM || ::listen(fd_, 1) == 0);
  }
  ~Besetzt() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

class Prozess : public testing::Test {
 protected:
  void SetUp() override {
    Einstellung e("buero", ordner.path() + "/daten");
    e.tcpPort = ports.tcp;
    e.udpPort = ports.udp;
    WindowsClientProzess::Dienste d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = false;
    d.vertrauensAblage = [](const std::string&) { return nullptr; };
    d.prozessEnde = [this] { ++enden; };
    d.starteFaden = [this](std::function<void()> lauf) {
      if (fadenFehler.exchange(false)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      if (halteFaden.exchange(false)) {
        std::lock_guard<std::mutex> sperre(gehaltenSchloss);
        gehalten = std::move(lauf);
      } else {
        std::thread(std::move(lauf)).detach();
      }
      ++fadenStarts;
    };
    client = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    client->starte();
    // Let the accept and receive threads reach their blocking calls: a
    // socket closed before that would leave its number free for the next
    // socket the test opens.
    std::this_thread::sleep_for(100ms);
  }
  void TearDown() override {
    Win32Ersatz::Steuerung::keineFehler();  // a failure a test armed and nothing took
    client.reset();
  }

  // Runs the queue until the condition holds; other threads post to it.
  template <typename F>
  bool bis(F bedingung) {
    return TestSupport::bisBedient([this] { treiber.runUntilIdle(); }, bedingung);
  }
  // A connection to the client (on `port`, else the fixture's) from
  // 127.0.0.1 that has sent `erst`.
  int verbinde(const std::vector<unsigned char>& erst = {}, std::uint16_t port = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port != 0 ? port : ports.tcp);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (!erst.empty()) {
      EXPECT_EQ(::send(fd, erst.data(), erst.size(), 0), static_cast<ssize_t>(erst.size()));
    }
    return fd;
  }
  // The address the client sees a connection from.
  static std::string adresse(int fd) {
    sockaddr_in a{};
    socklen_t laenge = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &laenge);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  // A full share of stalled handshakes and one more that cuts its oldest short.
  void stockeUndDraengeNach(std::vector<int>& gestockt, int& neu);
  // The threads of this process that run a TLS connection.
  static int tlsFaeden() { return TestSupport::faedenNamens("trelvani.tls"); }
  // The events of that name logged so far.
  std::vector<Protokoll::Felder> alle(const std::string& name) { return protokoll_.zeilen(name); }
  std::vector<std::string> versuche(const std::string& name) {
    std::vector<std::string> n;
    for (const auto& f : alle(name)) n.push_back(f.at("attempt"));
    return n;
  }

  // Another client beside the fixture's, on ports of its own, started.
  std::shared_ptr<WindowsClientProzess> zweiterClient(const std::string& daten,
                                                     std::optional<std::string> befehle = std::nullopt) {
    Einstellung e("buero", daten);
    e.tcpPort = weitere.tcp;
    e.udpPort = weitere.udp;
    e.befehlsPfad = std::move(befehle);
    WindowsClientProzess::Dienste d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = false;
    d.vertrauensAblage = [](const std::string&) { return nullptr; };
    d.prozessEnde = [] {};
    auto zweiter = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    zweiter->starte();
    return zweiter;
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  TestSupport::FreiePorte ports, weitere;
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<WindowsClientProzess> client;
  std::atomic<int> enden{0};
  std::atomic<bool> fadenFehler{false};  // the next TLS thread fails to start
  std::atomic<int> fadenStarts{0};
  // The next TLS thread waits, not started, until the test starts `gehalten`.
  std::atomic<bool> halteFaden{false};
  std::mutex gehaltenSchloss;
  std::function<void()> gehalten;
  void starteGehaltenen() {
    std::lock_guard<std::mutex> sperre(gehaltenSchloss);
    std::thread(std::move(gehalten)).detach();
    gehalten = nullptr;
  }

 private:
  TestSupport::Protokollrekorder protokoll_{TestSupport::Protokollrekorder::prozessprotokoll};
};

TEST_F(Prozess, ListenerClosedByCommandIsRebuiltOnTheBackOffSchedule) {
  client->befehl("lauscher-zu");
  client->befehl("lauscher-zu");  // already marked: not closed a second time
  // The port is free once the accept loop has let go of the socket; the
  // queue has not run the rebuild yet.
  for (int i = 0; i < 1000 && alle("listen.down").empty(); ++i) std::this_thread::sleep_for(5ms);
  Besetzt anderer(SOCK_STREAM, ports.tcp);
  ASSERT_TRUE(anderer.ok());
  ASSERT_TRUE(bis([&] { return !alle("listen.retry").empty(); }));
  EXPECT_EQ(alle("listen.test").size(), 2u);
  const auto tot = alle("listen.down");
  ASSERT_EQ(tot.size(), 1u);
  EXPECT_EQ(tot[0].at("reopen"), "1");

  // Attempts at 0, 1, 3, 8, 18, 48 s, then every 30 s; failures logged for 0-4, 10, 20, ...
  treiber.runUntilIdle();
  EXPECT_EQ(versuche("listen.retry"), (std::vector<std::string>{"0"}));
  for (const auto& [schritt, erwartet] : std::vector<std::pair<std::chrono::seconds, std::size_t>>{
           {1s, 2}, {2s, 3}, {4s, 3}, {1s, 4}, {10s, 5}, {30s * 5, 5}, {30s, 6}}) {
    treiber.advance(schritt);
    EXPECT_EQ(versuche("listen.retry").size(), erwartet) << schritt.count();
  }
  EXPECT_EQ(versuche("listen.retry").back(), "10");
  EXPECT_FALSE(client->lauscher());
}

// A rebuilt listener nobody accepts on would look up while every host's
// connect waits in its queue: when its accept thread cannot start, the
// attempt counts as failed, the listener is closed, and the next attempt
// on the back-off listens and accepts again.
TEST_F(Prozess, ARebuiltListenerWhoseAcceptThreadCannotStartIsClosedAndTriedAgain) {
  client->befehl("lauscher-zu");
  for (int i = 0; i < 1000 && alle("listen.down").empty(); ++i) std::this_thread::sleep_for(5ms);
  Win32Ersatz::Steuerung::scheitere("CreateThread", 8);
  // The accept thread posts the dead listener's report after it logged it;
  // the report's task starts the rebuild's first attempt.
  ASSERT_TRUE(bis([&] { return !alle("listen.retry").empty(); }));
  const auto fehler = alle("listen.retry");
  ASSERT_EQ(fehler.size(), 1u);
  EXPECT_EQ(fehler[0].at("attempt"), "0");
  EXPECT_EQ(fehler[0].at("err"), "CreateThread fehler=8");
  EXPECT_FALSE(client->lauscher());
  EXPECT_EQ(client->lauscherNeu(), 0);
  {
    Besetzt anderer(SOCK_STREAM, ports.tcp);
    EXPECT_TRUE(anderer.ok()) << "the failed attempt's listener is closed";
  }
  treiber.advance(1s);
  ASSERT_TRUE(client->lauscher());
  EXPECT_EQ(client->lauscherNeu(), 1);
  EXPECT_EQ(alle("listen.up").back().at("attempt"), "1");
  const int fd = verbinde();
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == 1; })) << "the new listener is accepted on";
  ::close(fd);
  Win32Ersatz::Steuerung::keineFehler();
}

// The same for the first accept thread: the start goes on, the listener is
// closed and rebuilt from the back-off's second step.
TEST_F(Prozess, AFirstAcceptThreadThatCannotStartLeavesTheListenerToTheRebuild) {
  client.reset();
  Win32Ersatz::Steuerung::scheitere("CreateThread", 8);
  auto zweiter = zweiterClient(ordner.path() + "/daten2");
  Win32Ersatz::Steuerung::keineFehler();
  const auto fehler = alle("listen.retry");
  ASSERT_EQ(fehler.size(), 1u);
  EXPECT_EQ(fehler[0].at("attempt"), "0");
  EXPECT_EQ(fehler[0].at("err"), "CreateThread fehler=8");
  EXPECT_FALSE(zweiter->lauscher());
  treiber.advance(1s);
  ASSERT_TRUE(zweiter->lauscher());
  EXPECT_EQ(alle("listen.up").back().at("attempt"), "1");
  const int fd = verbinde({}, weitere.tcp);
  EXPECT_TRUE(bis([&] { return zweiter->laufendeHandschlaege() == 1; }));
  ::close(fd);
}

// The command closed the listener; the stop comes before the rebuild saw
// it. By then the number may belong to another socket of the process: the
// stop must not close that one.
TEST_F(Prozess, TheStopLeavesTheNumberOfAListenerTheCommandClosedAlone) {
  const auto lauscher = client->lauscher();
  ASSERT_TRUE(lauscher);
  client->befehl("lauscher-zu");
  for (int i = 0; i < 1000 && alle("listen.down").empty(); ++i) std::this_thread::sleep_for(5ms);
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);
  const int nummer = static_cast<int>(*lauscher);
  ASSERT_EQ(::dup2(rohr[0], nummer), nummer);  // another socket takes the number
  client.reset();
  EXPECT_NE(::fcntl(nummer, F_GETFD), -1) << "closed a second time by the stop";
  ::close(nummer);
  ::close(rohr[0]);
  ::close(rohr[1]);
}

TEST_F(Prozess, ListenerAndUdpSocketComeBackAfterTheCommandsClosedThem) {
  const auto alteUDP = client->udpSteckdose();
  // One after the other, and no new socket until both threads let go of
  // theirs: a closed socket's number is free for the next one at once.
  client->befehl("udp-zu");
  for (int i = 0; i < 1000 && alle("udp.rx.down").empty(); ++i) std::this_thread::sleep_for(5ms);
  client->befehl("lauscher-zu");
  for (int i = 0; i < 1000 && alle("listen.down").empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(bis([&] { return client->lauscherNeu() == 1 && client->udpNeu() == 1; }));
  const auto oben = alle("listen.up");
  ASSERT_EQ(oben.size(), 2u);  // the start-up's and the rebuild's
  EXPECT_EQ(oben.back().at("why"), "relisten");
  EXPECT_EQ(oben.back().at("attempt"), "0");
  EXPECT_TRUE(oben.back().at("was") == "10022" || oben.back().at("was") == "10009") << oben.back().at("was");
  EXPECT_EQ(oben.back().at("n"), "1");
  const auto udp = alle("udp.rx.up");
  ASSERT_EQ(udp.size(), 1u);
  EXPECT_EQ(udp[0].at("why"), "reopen");
  EXPECT_EQ(udp[0].at("port"), std::to_string(ports.udp));
  EXPECT_NE(client->udpSteckdose(), alteUDP);

  client->befehl("status");
  const auto gesundheit = alle("client.health").back();
  EXPECT_EQ(gesundheit.at("relisten"), "1");
  EXPECT_EQ(gesundheit.at("udpReopen"), "1");
}

TEST_F(Prozess, ClosedGateRefusesConnectionsAndCountsThem) {
  client->setzeAnnahme(false);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ports.tcp);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  char byte = 0;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed without TLS";
  ::close(fd);
  ASSERT_TRUE(bis([&] { return !alle("conn.reject").empty(); }));
  EXPECT_EQ(client->imSchlafAbgewiesen(), 1);
  EXPECT_EQ(alle("conn.reject").at(0).at("why"), "sleeping");
  client->setzeAnnahme(true);
  const auto tore = alle("listen.gate");
  ASSERT_EQ(tore.size(), 2u);
  EXPECT_EQ(tore[1].at("accept"), "1");
  EXPECT_EQ(tore[1].at("why"), "wake");
  EXPECT_EQ(tore[1].at("rejected"), "1");
  EXPECT_EQ(client->offeneLeitungen(), 0);
}

TEST_F(Prozess, CommandsWithoutTheirServicesAreRefusedOrUnknown) {
  struct Fall {
    std::string zeile;
    std::string ereignis;
    Protokoll::Felder felder;
  };
  const std::vector<Fall> faelle = {
      {"ja", "cmd.refused", {{"cmd", "ja"}, {"why", "no-request"}}},
      {"nein", "cmd.refused", {{"cmd", "nein"}, {"why", "no-request"}}},
      {"update", "cmd.refused", {{"cmd", "update"}, {"why", "update-off"}}},
      {"bildschirm", "display.watch", {{"state", "unavailable"}}},
      {"schlafen", "power.watch", {{"state", "posted"}, {"what", "suspend"}}},
      {"foo  bar", "cmd.unknown", {{"cmd", "foo  bar"}}},
      {"fenster auf", "pair.window", {{"state", "open"}, {"untilS", "600"}, {"why", "command"}}},
      {"fenster zu", "pair.window", {{"state", "closed"}, {"why", "command"}}},
  };
  for (const auto& f : faelle) {
    const auto vorher = alle(f.ereignis).size();
    client->befehl(f.zeile);
    const auto danach = alle(f.ereignis);
    ASSERT_EQ(danach.size(), vorher + 1) << f.zeile;
    EXPECT_EQ(danach.back(), f.felder) << f.zeile;
  }
  // Sessionless commands do nothing; empty lines are not even logged.
  const auto empfangen = alle("cmd.rx").size();
  for (const char* zeile : {"abgeben rechts", "zurueckgeben", "trennen"}) client->befehl(zeile);
  client->befehl("   ");
  EXPECT_EQ(alle("cmd.rx").size(), empfangen + 3);
}

TEST_F(Prozess, HealthLineWithoutHostAndShutDownRunsOnce) {
  client->befehl("status");
  const auto g = alle("client.health").back();
  const Protokoll::Felder erwartet = {
      {"state", "idle"},    {"peer", "-"},          {"focus", "0"},    {"udpOpened", "0"},      {"echoRx", "0"},
      {"udpEvents", "0"},   {"udpDrops", "0"},      {"udpBadType", "0"}, {"udpRxDrops", "0"}, {"udpRxIcmp", "0"}, {"moves", "0"},        {"keys", "0"},
      {"buttons", "0"},     {"accepted", "0"},      {"rejected", "0"}, {"pinRejected", "0"}, {"hb", "0"},           {"pos", "960,540"},
      {"input", "none"},    {"advertised", "-"},    {"relisten", "0"}, {"udpReopen", "0"},    {"sleeps", "0"},
      {"wakes", "0"},       {"netChanges", "0"},    {"transportDrops", "0"}, {"mainStalls", "0"},
      {"udpBatches", "0"},  {"moveWaitP99", "0"},   {"moveWaitMax", "0.00"}, {"moveOverBound", "0"},
      {"moveMerged", "0"},  {"moveMergedTurn", "0"}, {"moveDropped", "0"}};
  EXPECT_EQ(g, erwartet);

  client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
  client->beende(TrelvaniWindowsNetz::Endanlass::menue());
  EXPECT_EQ(enden.load(), 1);
  const auto ende = alle("app.exit");
  ASSERT_EQ(ende.size(), 1u);
  EXPECT_EQ(ende[0].at("why"), "command");
  EXPECT_EQ(ende[0].at("open"), "0");
  EXPECT_EQ(ende[0].at("goodbye"), "-");
  EXPECT_EQ(alle("client.health").size(), 2u) << "one last health line";

  // A rebuild step that comes due after shut-down began does nothing.
  client->befehl("lauscher-zu");
  ASSERT_TRUE(bis([&] { return !alle("listen.down").empty(); }));
  treiber.advance(60s);
  EXPECT_EQ(client->lauscherNeu(), 0);
  EXPECT_TRUE(client->lauscher()) << "the dead listener is left alone once shut-down began";
}

TEST(Tastatur, FactsForHosts) {
  using E = TrelvaniWindowsNetz::Eingabeweg;
  struct Fall {
    std::optional<std::string> klid, name;
    E weg;
    std::string kennung, layoutName;
    bool zeichenweg;
  };
  for (const auto& f : std::vector<Fall>{
           {"00000407", "Deutsch", E::system, "win:00000407", "Deutsch", true},
           {"0000040a", std::nullopt, E::protokoll, "win:0000040A", "Windows", false},
           {"0407", "", E::system, "win:unbekannt", "Windows", true},
           {"0000040g", "X", E::protokoll, "win:unbekannt", "X", false},
           {std::nullopt, std::nullopt, E::protokoll, "win:unbekannt", "Windows", false}}) {
    const auto t = WindowsClientProzess::tastaturAngabe(f.klid, f.name, f.weg);
    EXPECT_EQ(t.layoutKennung, f.kennung);
    EXPECT_EQ(t.layoutName, f.layoutName);
    EXPECT_EQ(t.zeichenweg, f.zeichenweg);
    EXPECT_EQ(t.sondertasten, f.zeichenweg);
    EXPECT_TRUE(t.fertigeZeichen);
    EXPECT_FALSE(t.fingerabdruck);
    EXPECT_EQ(t.plattform, "windows");
  }
}

}  // namespace

// A command-file path that the start refused (here a link to a file of the
// user's) is not deleted at shut-down; one the client made is.
TEST_F(Prozess, ShutDownDeletesOnlyACommandFileTheClientMadeOrAccepted) {
  namespace fs = std::filesystem;
  const std::string ziel = ordner.path() + "/wichtig.txt";
  std::ofstream(ziel) << "bleibt\n";
  const std::string verweis = ordner.path() + "/befehle-verweis";
  fs::create_symlink(ziel, verweis);
  const std::string eigene = ordner.path() + "/befehle-eigen";
  for (const auto& [pfad, bleibt] : {std::pair{verweis, true}, std::pair{eigene, false}}) {
    SCOPED_TRACE(pfad);
    auto zweiter = zweiterClient(ordner.path() + "/daten2", pfad);
    zweiter->beende(TrelvaniWindowsNetz::Endanlass::befehl());
    treiber.runUntilIdle();
    EXPECT_EQ(fs::exists(fs::symlink_status(pfad)), bleibt);
    zweiter.reset();
  }
  EXPECT_TRUE(fs::is_symlink(verweis));
  std::ifstream lesen(ziel);
  std::string inhalt;
  std::getline(lesen, inhalt);
  EXPECT_EQ(inhalt, "bleibt");
}

// A crash during a write leaves "<file>.neu-<8 hex>" beside the target; the
// next start removes ours and nothing else.
TEST_F(Prozess, StartRemovesStaleTemporaryFilesOfOurOwn) {
  namespace fs = std::filesystem;
  const std::string daten = ordner.path() + "/daten3";
  fs::create_directories(daten);
  const auto lege = [&](const std::string& name) { std::ofstream(daten + "/" + name) << "x"; };
  for (const char* name : {"vertrauen.json.neu-0a1b2c3d", "identitaet.json.neu-deadbeef", "vertrauen.json",
                           "vertrauen.json.neu-xyz", "vertrauen.json.neu-0a1b2c3d4", "fremd.neu-0a1b2c3d"}) {
    lege(name);
  }
  auto zweiter = zweiterClient(daten);
  for (const auto& [name, bleibt] : std::vector<std::pair<std::string, bool>>{{"vertrauen.json.neu-0a1b2c3d", false},
                                                                               {"identitaet.json.neu-deadbeef", false},
                                                                               {"vertrauen.json", true},
                                                                               {"vertrauen.json.neu-xyz", true},
                                                                               {"vertrauen.json.neu-0a1b2c3d4", true},
                                                                               {"fremd.neu-0a1b2c3d", true}}) {
    EXPECT_EQ(fs::exists(daten + "/" + name), bleibt) << name;
  }
  zweiter->beende(TrelvaniWindowsNetz::Endanlass::befehl());
  treiber.runUntilIdle();
}

// Connections that never start TLS: beyond the bound for one source address
// each newer one makes the oldest of that source give way, which is closed
// at once, without a thread; once the peers go, the slots are free again.
TEST_F(Prozess, HandshakesInFlightAreBoundedPerSource) {
  const int grenze = TrelvaniLeitung::Handschlagregel::jeQuelleVorgabe;
  std::vector<int> gehalten;
  for (int i = 0; i < grenze; ++i) gehalten.push_back(verbinde());
  ASSERT_TRUE(bis([&] { return client->laufendeHandschlaege() == grenze; }));

  std::vector<int> neuere;
  for (int i = 0; i < 5; ++i) neuere.push_back(verbinde());
  ASSERT_TRUE(bis([&] { return client->handschlagAbgewiesen() == 5; }));
  for (int i = 0; i < 5; ++i) {
    const int fd = gehalten[static_cast<std::size_t>(i)];
    timeval frist{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << i;  // the oldest, closed by the client, not timed out
  }
  EXPECT_EQ(client->laufendeHandschlaege(), grenze);
  const auto abgewiesen = alle("conn.reject");
  ASSERT_FALSE(abgewiesen.empty());
  EXPECT_EQ(abgewiesen.back().at("why"), "waiting-busy-source");  // the waiting room's share, not the handshakes'

  for (const int fd : neuere) ::close(fd);
  for (const int fd : gehalten) ::close(fd);
  ASSERT_TRUE(bis([&] { return client->laufendeHandschlaege() == 0; }));
  const int wieder = verbinde();
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == 1; }));
  ::close(wieder);
  // The handshake thread ends with the closed connection; the client is torn
  // down only after it, so no thread outlives the test.
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == 0; }));
}

using TestSupport::clientHello;

// Fills the source's share with stalled handshakes, waits out the time the
// oldest keeps its slot, then makes one more that cuts it short. Each waits
// for its handshake to start before the next connects, so that the first
// connection is the oldest handshake however the client's threads are timed.
void Prozess::stockeUndDraengeNach(std::vector<int>& gestockt, int& neu) {
  const auto hallo = clientHello();
  ASSERT_FALSE(hallo.empty());
  const int grenze = TrelvaniLeitung::Handschlagregel::jeQuelleVorgabe;
  for (int i = 0; i < grenze; ++i) {
    gestockt.push_back(verbinde(hallo));
    ASSERT_TRUE(bis([&] { return fadenStarts == i + 1; })) << i;
  }
  ASSERT_TRUE(bis([&] { return client->laufendeHandschlaege() == grenze; }));
  std::this_thread::sleep_for(std::chrono::duration<double>(TrelvaniLeitung::Handschlagregel::mindestensVorgabe) + 100ms);
  neu = verbinde(hallo);
  ASSERT_TRUE(bis([&] { return !alle("conn.reject").empty() && fadenStarts == grenze + 1; }));
}

// Handshakes that start and stall hold their source's share; the next one
// from the same source, once the oldest has had its minimum time, takes the
// slot of the oldest, which is cut short at once instead of at its deadline:
// a neighbour in a host's /64 cannot keep the host's newest attempt out.
TEST_F(Prozess, ANewerHandshakeOfAFullShareCutsTheOldestShort) {
  const int grenze = TrelvaniLeitung::Handschlagregel::jeQuelleVorgabe;
  std::vector<int> gestockt;
  int neu = -1;
  ASSERT_NO_FATAL_FAILURE(stockeUndDraengeNach(gestockt, neu));
  const auto abgewiesen = alle("conn.reject");
  ASSERT_EQ(abgewiesen.size(), 1u);
  EXPECT_EQ(abgewiesen[0].at("why"), "handshakes-busy-source");
  EXPECT_EQ(abgewiesen[0].at("addr"), adresse(gestockt[0]));
  EXPECT_EQ(client->handschlagAbgewiesen(), 1);
  // The oldest's thread ends with its handshake cut short, and then it no
  // longer counts; its peer sees the connection end after the client's
  // first flight.
  ASSERT_TRUE(bis([&] { return tlsFaeden() <= grenze && client->laufendeHandschlaege() == grenze; }));
  timeval frist{10, 0};
  ::setsockopt(gestockt[0], SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
  std::vector<unsigned char> puffer(4096);
  ssize_t n = 0;
  while ((n = ::recv(gestockt[0], puffer.data(), puffer.size(), 0)) > 0) {
  }
  EXPECT_TRUE(n == 0 || errno == ECONNRESET) << errno;

  for (const int fd : gestockt) ::close(fd);
  ::close(neu);
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == 0 && tlsFaeden() == 0; }));
}

// A handshake that made way counts until its thread has ended, not only
// until it was cut: here its thread has not even started when a newer one
// takes its share's slot, and the count holds it until it has run.
TEST_F(Prozess, AHandshakeThatMadeWayCountsUntilItsThreadHasEnded) {
  const int grenze = TrelvaniLeitung::Handschlagregel::jeQuelleVorgabe;
  halteFaden = true;
  std::vector<int> gestockt;
  int neu = -1;
  ASSERT_NO_FATAL_FAILURE(stockeUndDraengeNach(gestockt, neu));
  EXPECT_EQ(alle("conn.reject")[0].at("addr"), adresse(gestockt[0]));
  EXPECT_EQ(client->laufendeHandschlaege(), grenze + 1);
  starteGehaltenen();
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == grenze; }));

  for (const int fd : gestockt) ::close(fd);
  ::close(neu);
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == 0 && tlsFaeden() == 0; }));
}

// A TLS thread that cannot start refuses its connection with a log line:
// the peer sees it closed, its slot is free, the next connection gets one.
TEST_F(Prozess, AHandshakeWhoseThreadCannotStartIsRefusedAndGivesBackItsSlot) {
  const std::vector<unsigned char> satz = {0x16, 0x03, 0x01, 0x00, 0x01, 0x01};  // a whole (if useless) first record
  fadenFehler = true;
  const int erste = verbinde(satz);
  ASSERT_TRUE(bis([&] { return client->handschlagAbgewiesen() == 1; }));
  timeval frist{2, 0};
  ::setsockopt(erste, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
  char byte = 0;
  const auto n = ::recv(erste, &byte, 1, 0);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << errno;  // closed by the client (its record unread), not timed out
  ::close(erste);
  EXPECT_EQ(client->laufendeHandschlaege(), 0);
  const auto abgewiesen = alle("conn.reject");
  ASSERT_EQ(abgewiesen.size(), 1u);
  EXPECT_EQ(abgewiesen[0].at("why"), "admission-failed");
  EXPECT_EQ(abgewiesen[0].at("err"), "thread");

  const int zweite = verbinde(satz);
  EXPECT_TRUE(bis([&] { return fadenStarts == 1; }));
  ::close(zweite);
  EXPECT_TRUE(bis([&] { return client->laufendeHandschlaege() == 0; }));
  EXPECT_EQ(client->handschlagAbgewiesen(), 1);
}

// The client's connection threads end with it: one still in its handshake is
// cut short and joined, not left running until its deadline.
TEST_F(Prozess, AConnectionThreadInTheMiddleOfItsHandshakeEndsWithTheClient) {
  auto zweiter = zweiterClient(ordner.path() + "/daten2");
  // A whole first record with the start of a hello whose rest never comes.
  const std::vector<unsigned char> anfang = {0x16, 0x03, 0x01, 0x00, 0x04, 0x01, 0x00, 0x01, 0x00};
  const int fd = verbinde(anfang, weitere.tcp);
  ASSERT_TRUE(bis([] { return tlsFaeden() == 1; }));
  zweiter.reset();
  EXPECT_EQ(tlsFaeden(), 0);
  ::close(fd);
}

// A connection whose handshake is done while its posted arrival has not run
// yet is in none of the service's lists but the thread list: the stop closes
// it too, and joins its thread, rather than leave it running.
TEST_F(Prozess, AConnectionReadyBeforeItsArrivalRanIsClosedAndJoinedByTheStop) {
  auto zweiter = zweiterClient(ordner.path() + "/daten2");
  zweiter->befehl("fenster auf");  // takes the unknown host
  const auto paar = TrelvaniDraht::Identitaet::erzeugePEM("host-mac");
  const auto kontext = std::make_shared<TrelvaniDraht::TLSKontext>(false, paar.zertifikatPEM, paar.schluesselPEM.view());
  const auto ziel = TrelvaniDraht::Steckdose::verbinde("127.0.0.1", weitere.tcp, std::nullopt, 3.0);
  auto host = TrelvaniDraht::TLSVerbindung::erzeuge(kontext, ziel.fd, ziel.adresse,
                                                    [](std::span<const std::uint8_t>) { return true; });
  std::atomic<bool> bereit{false}, zu{false};
  host->beiBereit = [&] { bereit = true; };
  host->beiEnde = [&](const TrelvaniDraht::TLSVerbindung::Ende&) { zu = true; };
  host->starte();
  // The queue does not run: the client's side posts its arrival and its
  // ready step, neither of which runs before the stop.
  ASSERT_TRUE(TestSupport::bisWahr([&] { return bereit && zweiter->laufendeHandschlaege() == 0; }));
  ASSERT_FALSE(zu);
  ASSERT_EQ(tlsFaeden(), 2);
  zweiter.reset();
  EXPECT_TRUE(TestSupport::bisWahr([&] { return zu.load(); })) << "the client's side never closed";
  EXPECT_TRUE(TestSupport::bisWahr([] { return tlsFaeden() == 0; }));
  EXPECT_TRUE(TestSupport::losgelassen(host));
}
