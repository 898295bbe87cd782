// The built client in the logging input mode against a scripted host made of
// the wire and transport modules: pairing through the command file, a
// trusted login, the host's input in the logging sink's lines, refused
// second connections, the health line, and orderly ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/TempDir.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniWindowsNetz/Clientlauf.h"

namespace {

using Trelvani::Crypto::Bytes;
using Trelvani::EventPacket;
using Trelvani::InputEvent;

std::uint64_t jetztMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// One TLS connection of the host, with what arrived on it.
class Leitung {
 public:
  Leitung(const std::shared_ptr<TrelvaniDraht::TLSKontext>& kontext, std::uint16_t port) {
    const auto verbunden = TrelvaniDraht::Steckdose::verbinde("127.0.0.1", port, std::nullopt, 3.0);
    tls_ = TrelvaniDraht::TLSVerbindung::erzeuge(kontext, verbunden.fd, verbunden.adresse,
                                                 [](std::span<const std::uint8_t>) { return true; });
    tls_->beiBereit = [this] { stand_.melde([](Stand& s) { s.bereit = true; }); };
    tls_->beiDaten = [this](Bytes bytes) {
      stand_.melde([&](Stand& s) { s.eingang.insert(s.eingang.end(), bytes.begin(), bytes.end()); });
    };
    tls_->beiEnde = [this](const TrelvaniDraht::TLSVerbindung::Ende&) { stand_.melde([](Stand& s) { s.ende = true; }); };
    tls_->starte();
  }
  ~Leitung() {
    stand_.melde([](Stand& s) { s.schluss = true; });
    if (lebenszeichen_.joinable()) lebenszeichen_.join();
    tls_->schliesse("test");
    stand_.warte([](const Stand& s) { return s.ende; }, std::chrono::seconds(5));
  }

  bool wartetBereit() { return stand_.warte([](const Stand& s) { return s.bereit || s.ende; }) && stand_.kopie().bereit; }
  bool wartetEnde() { return stand_.warte([](const Stand& s) { return s.ende; }); }

  // The host's side of the hello; true once it is authenticated.
  bool hello(const std::string& name, Trelvani::HelloBodyV2::ChannelRole rolle) {
    Trelvani::HelloV2Configuration c;
    c.role = Trelvani::HelloV2Configuration::Role::initiator;
    c.deviceId = Trelvani::Device::generateDeviceUUID(name);
    c.deviceName = name;
    c.channelRole = rolle;
    c.capabilities = {Trelvani::HelloSecurityRequirements::udpAEAD};
    c.offerSigPubKey.assign(tls_->kontext->punkt.begin(), tls_->kontext->punkt.end());
    c.binding.tlsExporter = tls_->exporterHello;
    c.binding.localSpkiHash.assign(tls_->kontext->pin.begin(), tls_->kontext->pin.end());
    c.binding.peerSpkiHash = tls_->gegenPin;
    c.build = "testhost";
    Trelvani::HelloV2Handshake handschlag(c);
    auto schritt = handschlag.start();
    for (int runde = 0; runde < 200; ++runde) {
      if (schritt.kind == Trelvani::HelloV2Step::send) {
        tls_->sende(schritt.bytes);
        schritt = handschlag.receive(nimm());
      } else if (schritt.kind == Trelvani::HelloV2Step::done) {
        if (schritt.result->send) tls_->sende(*schritt.result->send);
        framer_.append(schritt.result->remainder);
        return schritt.result->disposition.isAuthenticated();
      } else {
        stand_.warte(etwasDa);
        schritt = handschlag.receive(nimm());
      }
    }
    return false;
  }

  void sende(const EventPacket& paket) { tls_->sende(paket.serialize()); }

  // The master's heartbeats, as a host sends them while the link stands.
  void starteLebenszeichen(const std::string& name) {
    lebenszeichen_ = std::thread([this, kennung = Trelvani::Device::generateDeviceUUID(name + "-lan")] {
      while (!stand_.warte([](const Stand& s) { return s.schluss; }, std::chrono::milliseconds(300))) {
        Trelvani::HeartbeatMessage m;
        m.deviceId = kennung;
        m.timestamp = jetztMs();
        sende(Trelvani::toEventPacket(m));
      }
    });
  }

  // Waits for a packet of the type from the client.
  bool erwarte(std::uint8_t typ) {
    for (int i = 0; i < 500; ++i) {
      framer_.append(nimm());
      while (auto roh = framer_.nextPacket()) {
        if (EventPacket::deserialize(*roh).eventType == typ) return true;
      }
      stand_.warte(etwasDa, std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  struct Stand {
    Bytes eingang;
    bool bereit = false;
    bool ende = false;
    bool schluss = false;
  };
  static bool etwasDa(const Stand& s) { return !s.eingang.empty() || s.ende; }
  Bytes nimm() {
    Bytes aus;
    stand_.melde([&](Stand& s) { aus = std::exchange(s.eingang, {}); });
    return aus;
  }

  std::shared_ptr<TrelvaniDraht::TLSVerbindung> tls_;
  // Changed by the connection's thread; notified under its lock, so once the
  // destructor has seen the end, that thread no longer touches it.
  TestSupport::Gemeldet<Stand> stand_;
  Trelvani::PacketFramer framer_;
  std::thread lebenszeichen_;
};

// A host with its own TLS identity.
struct Testhost {
  explicit Testhost(std::string name) : name(std::move(name)) {
    const auto paar = TrelvaniDraht::Identitaet::erzeugePEM("Trelvani " + this->name);
    kontext = std::make_shared<TrelvaniDraht::TLSKontext>(false, paar.zertifikatPEM, paar.schluesselPEM.view());
  }
  std::unique_ptr<Leitung> verbinde(std::uint16_t port) const { return std::make_unique<Leitung>(kontext, port); }

  // Focus for the client, then moves, a click and a key press.
  static void spiele(Leitung& leitung, const std::string& client) {
    Trelvani::GrantFocusMessage grant;
    grant.targetDeviceId = Trelvani::Device::generateDeviceUUID(client);
    grant.tokenId = Trelvani::UUID::random();
    grant.edge = Trelvani::Edge::left;
    grant.mouseY = 300;
    grant.timestamp = jetztMs();
    leitung.sende(Trelvani::toEventPacket(grant));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 5; ++i) leitung.sende(Trelvani::toEventPacket(InputEvent{InputEvent::MouseMove{4, 2, jetztMs()}}));
    leitung.sende(Trelvani::toEventPacket(InputEvent{InputEvent::MouseDown{Trelvani::MouseButton::left, 0, 0, jetztMs()}}));
    leitung.sende(Trelvani::toEventPacket(InputEvent{InputEvent::MouseUp{Trelvani::MouseButton::left, 0, 0, jetztMs()}}));
    leitung.sende(Trelvani::toEventPacket(InputEvent{InputEvent::KeyDown{0, {}, std::string("a"), jetztMs()}}));
    leitung.sende(Trelvani::toEventPacket(InputEvent{InputEvent::KeyUp{0, {}, std::string("a"), jetztMs()}}));
  }

  std::string name;
  std::shared_ptr<TrelvaniDraht::TLSKontext> kontext;
};

class Clientlauf : public testing::Test {
 protected:
  std::unique_ptr<Client> starte(std::vector<std::string> mehr) {
    std::vector<std::string> argumente = {"--spiegeln", "--name=buero", "--datenordner=" + ordner.path() + "/daten",
                                          "--befehle=" + befehle()};
    for (auto& s : ports.schalter()) argumente.push_back(s);
    argumente.insert(argumente.end(), mehr.begin(), mehr.end());
    auto client = std::make_unique<Client>(
        ordner.path(), argumente,
        std::map<std::string, std::string>{{"LOCALAPPDATA", ordner.path() + "/lokal"},
                                           {"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"},
                                           {"LANG", "C"}});
    EXPECT_TRUE(client->zeigt("listen.up ")) << client->fehler();
    // The command file is made (emptied) right after "listen.up": a line
    // appended before that would be lost.
    for (int i = 0; i < 1000 && !std::filesystem::exists(befehle()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return client;
  }
  std::string befehle() const { return ordner.path() + "/befehle.txt"; }
  void befehl(const std::string& zeile) { std::ofstream(befehle(), std::ios::app) << zeile << "\n"; }
  // The mirror line of the first event of that name after `ab`.
  static std::string zeile(const std::string& text, const std::string& name, std::size_t ab = 0) {
    const std::string alles = "\n" + text;  // the first line counts too
    const auto anfang = alles.find("\n" + name + " ", ab);
    if (anfang == std::string::npos) return {};
    return alles.substr(anfang + 1, alles.find('\n', anfang + 1) - anfang - 1);
  }

  // The value of a field in a mirror line, empty when absent.
  static std::string feld(const std::string& zeile, const std::string& name) {
    const auto anfang = zeile.find(" " + name + "=");
    if (anfang == std::string::npos) return {};
    const auto wert = anfang + name.size() + 2;
    return zeile.substr(wert, zeile.find(' ', wert) - wert);
  }

  TestSupport::TempDir ordner;
  TestSupport::FreiePorte ports;
  std::string pin;  // the client's pin in the first run
};

TEST_F(Clientlauf, PairingTrustedLoginInputSecondConnectionsAndOrderlyEnds) {
  const Testhost mac("mac-a");
  const Testhost fremd("mac-b");
  {
    auto client = starte({"--koppeln"});
    auto leitung = mac.verbinde(ports.tcp);
    ASSERT_TRUE(leitung->wartetBereit());
    ASSERT_TRUE(leitung->hello(mac.name, Trelvani::HelloBodyV2::ChannelRole::control));
    leitung->starteLebenszeichen(mac.name);
    ASSERT_TRUE(client->zeigt("pair.prompt.shown ")) << client->fehler();
    befehl("  JA ");
    ASSERT_TRUE(client->zeigt("pair.confirm dev=mac-a result=yes side=here")) << client->fehler();
    // The host confirms once the client has told it its screen.
    ASSERT_TRUE(leitung->erwarte(0xF9));
    leitung->sende(Trelvani::toEventPacket(Trelvani::FleetSnapshotMessage::make(
                                               {}, Trelvani::Device::generateDeviceUUID("buero"), jetztMs()))
                       .value());
    ASSERT_TRUE(client->zeigt("pair.trusted ")) << client->fehler();
    Testhost::spiele(*leitung, "buero");
    ASSERT_TRUE(client->zeigt("rx.key ")) << client->fehler();

    // A second connection of the same host runs its own hello and is refused.
    auto zweite = mac.verbinde(ports.tcp);
    ASSERT_TRUE(zweite->wartetBereit());
    zweite->hello(mac.name, Trelvani::HelloBodyV2::ChannelRole::bulk);
    ASSERT_TRUE(client->zeigt("bulk.reject ")) << client->fehler();
    EXPECT_TRUE(zweite->wartetEnde());

    befehl("status");
    ASSERT_TRUE(client->zeigt("client.health ")) << client->fehler();
    befehl("ende");
    EXPECT_EQ(client->warte(), 0);
    const std::string text = client->fehler();
    const std::string gesundheit = zeile(text, "client.health");
    for (const char* feld : {"state=betrieb", "peer=mac-a", "focus=1", "keys=2", "buttons=2", "moves=5", "accepted=2",
                             "rejected=1", "input=none", "advertised=-", "relisten=0", "udpReopen=0"}) {
      EXPECT_NE(gesundheit.find(feld), std::string::npos) << feld << " in " << gesundheit;
    }
    EXPECT_NE(zeile(text, "rx.move").find("n=5"), std::string::npos) << text;
    EXPECT_NE(zeile(text, "rx.key").find("sink=log"), std::string::npos) << text;
    EXPECT_EQ(text.find("char=a"), std::string::npos) << "no typed character in the log";
    const std::string ende = zeile(text, "app.exit");
    EXPECT_NE(ende.find("why=command"), std::string::npos) << ende;
    EXPECT_EQ(feld(zeile(text, "app.start"), "identity"), "created");
    pin = feld(zeile(text, "app.start"), "pin");
    EXPECT_FALSE(pin.empty());
    EXPECT_FALSE(std::filesystem::exists(befehle())) << "shut-down deletes the command file";
  }
  {
    // The paired host is trusted now; an unknown one is closed right after
    // its TLS handshake while the session runs, even with the window open.
    // New ports: the old ones may still hold closed connections.
    ports = TestSupport::FreiePorte{};
    auto client = starte({});
    auto leitung = mac.verbinde(ports.tcp);
    ASSERT_TRUE(leitung->wartetBereit());
    ASSERT_TRUE(leitung->hello(mac.name, Trelvani::HelloBodyV2::ChannelRole::control));
    leitung->starteLebenszeichen(mac.name);
    ASSERT_TRUE(client->zeigt("conn.peermatch dev=mac-a how=pinned")) << client->fehler();
    Testhost::spiele(*leitung, "buero");
    ASSERT_TRUE(client->zeigt("rx.key ")) << client->fehler();

    befehl("fenster auf");
    ASSERT_TRUE(client->zeigt("pair.window state=open untilS=600 why=command")) << client->fehler();
    auto unbekannt = fremd.verbinde(ports.tcp);
    ASSERT_TRUE(unbekannt->wartetBereit());
    EXPECT_TRUE(unbekannt->wartetEnde());
    ASSERT_TRUE(client->zeigt("bulk.reject ")) << client->fehler();

    client->signal(SIGTERM);
    EXPECT_EQ(client->warte(), 0);
    const std::string text = client->fehler();
    const std::string abweisung = zeile(text, "bulk.reject");
    EXPECT_NE(abweisung.find("why=gate"), std::string::npos) << abweisung;
    EXPECT_NE(abweisung.find("detail=unknown-pin-while-connected"), std::string::npos) << abweisung;
    EXPECT_EQ(text.find("conn.fail "), std::string::npos) << text;
    EXPECT_NE(zeile(text, "app.exit").find("why=console-shutdown"), std::string::npos) << text;
    // The identity of the first run, from the data folder.
    EXPECT_EQ(feld(zeile(text, "app.start"), "identity"), "loaded");
    EXPECT_EQ(feld(zeile(text, "app.start"), "pin"), pin);
    EXPECT_EQ(feld(zeile(text, "trust.store"), "entries"), "1");
  }
}

// What the start does with an identity file it cannot use: damaged content
// is set aside under a new name and replaced; a file of a newer program
// stops the start and stays as it was.
TEST_F(Clientlauf, UnusableIdentityFileIsSetAsideOrStopsTheStart) {
  const std::string daten = ordner.path() + "/daten";
  const std::string datei = daten + "/identitaet.json";
  std::filesystem::create_directories(daten);
  std::ofstream(datei) << "{\"version\": 1, \"zertifikat";
  {
    auto client = starte({});
    befehl("ende");
    EXPECT_EQ(client->warte(), 0);
    const std::string text = client->fehler();
    EXPECT_EQ(feld(zeile(text, "app.start"), "identity"), "recreated") << text;
    const std::string ablage = zeile(text, "identity.store");
    EXPECT_EQ(feld(ablage, "result"), "recreated") << ablage;
    EXPECT_EQ(feld(ablage, "why"), "no-json") << ablage;
    EXPECT_EQ(feld(ablage, "backup"), "1") << ablage;
    std::vector<std::string> beiseite;
    for (const auto& e : std::filesystem::directory_iterator(daten)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("identitaet.unlesbar-", 0) == 0) beiseite.push_back(name);
    }
    ASSERT_EQ(beiseite.size(), 1u);
    EXPECT_EQ(lies(daten + "/" + beiseite[0]), "{\"version\": 1, \"zertifikat");
    EXPECT_NE(lies(datei).find("\"version\""), std::string::npos);
  }
  {
    const std::string neuer = "{\"version\": 2}";
    std::ofstream(datei, std::ios::trunc) << neuer;
    ports = TestSupport::FreiePorte{};
    std::vector<std::string> argumente = {"--spiegeln", "--name=buero", "--datenordner=" + daten};
    for (auto& s : ports.schalter()) argumente.push_back(s);
    Client client(ordner.path(), argumente,
                  {{"LOCALAPPDATA", ordner.path() + "/lokal"},
                   {"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"},
                   {"LANG", "C"}});
    EXPECT_EQ(client.warte(), 1);
    const std::string text = client.fehler();
    EXPECT_NE(text.find("Start gescheitert: identitaet.json hat Version 2"), std::string::npos) << text;
    EXPECT_EQ(feld(zeile(text, "identity.store"), "why"), "newer-version") << text;
    EXPECT_NE(text.find("\napp.fail "), std::string::npos) << text;
    EXPECT_EQ(text.find("listen.up "), std::string::npos) << text;
    EXPECT_EQ(lies(datei), neuer);
  }
}

// A first start under a name far longer than a certificate's common name
// or a host's view of it: the identity is made, and the console shows the
// name as hosts see it, with a word that it is cut.
TEST_F(Clientlauf, ALongNameStartsAndTheConsoleShowsItCut) {
  const std::string name = std::string(250, 'n') + "-ende-" + std::string(44, 'm');
  std::vector<std::string> argumente = {"--spiegeln", "--name=" + name, "--datenordner=" + ordner.path() + "/daten",
                                        "--befehle=" + befehle()};
  for (auto& s : ports.schalter()) argumente.push_back(s);
  Client client(ordner.path(), argumente,
                {{"LOCALAPPDATA", ordner.path() + "/lokal"},
                 {"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"},
                 {"LANG", "C"}});
  ASSERT_TRUE(client.zeigt("listen.up ")) << client.fehler();
  for (int i = 0; i < 1000 && !std::filesystem::exists(befehle()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  befehl("ende");
  EXPECT_EQ(client.warte(), 0);
  const std::string text = client.fehler();
  EXPECT_EQ(feld(zeile(text, "app.start"), "identity"), "created") << text;
  EXPECT_EQ(text.find("Start gescheitert"), std::string::npos) << text;
  const std::string aus = client.aus();
  const std::string wort = "Der Name ist für Hosts zu lang: sie sehen nur seine ersten 64 von 300 Zeichen.\n";
  const std::string start = "Trelvani-Client „" + std::string(64, 'n') + "“ läuft: ";
  const auto wo = aus.find(wort);
  ASSERT_NE(wo, std::string::npos) << aus;
  EXPECT_EQ(aus.find(start), wo + wort.size()) << aus;
}

}  // namespace

TEST_F(Clientlauf, UpdateCheckCarriesTheProgramsVersionAndEndIsNotHeldUpBySilentFeed) {
  // A feed that accepts the connection and never answers.
  const int lauscher = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  ASSERT_EQ(::bind(lauscher, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lauscher, 4), 0);
  ASSERT_EQ(::getsockname(lauscher, reinterpret_cast<sockaddr*>(&a), &l), 0);
  const std::string feed = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/feed";

  auto client = starte({"--update-pruefung=an", "--update-feed=" + feed});
  ASSERT_TRUE(client->zeigt("update.watch "));
  // The version the build gave the program file, read back as the own version.
  EXPECT_EQ(feld(zeile(client->fehler(), "update.watch"), "have"), TRELVANI_VERSION);
  befehl("update");
  pollfd p{lauscher, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  const int verbindung = ::accept(lauscher, nullptr, nullptr);
  ASSERT_GE(verbindung, 0);
  const auto beginn = std::chrono::steady_clock::now();
  befehl("ende");
  EXPECT_EQ(client->warte(), 0);
  // Held up by the request, the end would come only at its 20 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - beginn, std::chrono::seconds(10));
  EXPECT_NE(zeile(client->fehler(), "app.exit"), "");
  EXPECT_EQ(zeile(client->fehler(), "update.check"), "");  // cancelled: no verdict
  ::close(verbindung);
  ::close(lauscher);
}
