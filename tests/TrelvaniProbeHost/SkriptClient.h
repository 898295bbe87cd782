/*
 * Builds a ProbeHostSitzung whose callbacks append to public vectors, so a test plays the client
 * and then asserts on what the session produced. Session output gathers in tcp and udp until
 * nimmTCP, pakete or datagramme takes it; client input goes straight into empfange and empfangeUDP
 * on the calling thread. hello has to come first, because it starts the session and answers its
 * first frame; bereitmachen adds the messages that follow. Both ends are fed the same fixed
 * exporter bytes and read the same manual clock.
 */
#pragma once
// A scripted in-memory client for the host simulator's session: it answers
// the hello as responder, sends chosen messages, reads what the session sent
// on the line and over UDP, and records the session's log events. Time runs
// on the manual clock of a main-queue test driver.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPAEADKeyMaterial.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPEchoWire.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniProbeHost/ProbeHostSitzung.h"

namespace ProbeTest {

using Bytes = std::vector<std::uint8_t>;
using TrelvaniProbeHost::ProbeHostSitzung;

inline constexpr std::uint64_t kWandBasisUs = 1'700'000'000'000'000ull;

inline Trelvani::SocketAddress adresse(std::uint16_t port) { return Trelvani::SocketAddress::ipv4({127, 0, 0, 1}, port); }

class SkriptClient {
 public:
  static constexpr const char* kName = "PC-Test";

  // The callbacks below capture this, so a client must stay at the address where it was built.
  // clientName and zielName are separate so a test can let the name the client announces differ
  // from the one the session expects.
  explicit SkriptClient(bool kopplung = false, std::string clientName = kName, std::string zielName = kName)
      : clientName_(std::move(clientName)) {
    ProbeHostSitzung::Einstellung e;
    e.name = "ProbeMac";
    e.zielName = std::move(zielName);
    e.kopplung = kopplung;
    e.build = "lx4-probehost";
    // Round brackets matter here: this is 65 bytes of value 4, not a list of two bytes.
    e.signaturPunkt = Bytes(65, 4);
    ProbeHostSitzung::Kanal k;
    k.exporterHello = Trelvani::Crypto::SecretBytes(Bytes(32, 0x5E));
    k.exporterUDP = Trelvani::Crypto::SecretBytes(Bytes(32, 0x7A));
    // responder() lists these two pins in the opposite order, since the session's own pin is the
    // client's peer pin.
    k.eigenerPin = Bytes(32, 0xAA);
    k.gegenPin = Bytes(32, 0xCC);
    k.tlsVersion = "TLSv1.3";
    k.gegenAdresse = "127.0.0.1:47265";
    ProbeHostSitzung::Uhr uhr;
    // Points into driver, which is declared before sitzung and so outlives this object's hold on
    // the session.
    auto* clock = &driver.clock;
    uhr.sekunden = [clock] { return std::chrono::duration<double>(clock->now()).count(); };
    uhr.monotonNs = [clock] { return static_cast<std::uint64_t>(clock->now().count()); };
    uhr.wandMikro = [this] { return wandUs(); };
    // The line is a byte stream, so writes run together in tcp; each datagram keeps its own entry
    // in udp.
    sitzung = ProbeHostSitzung::erzeuge(
        std::move(e), std::move(k), [this](Trelvani::Crypto::ByteView b) { tcp.insert(tcp.end(), b.begin(), b.end()); },
        [this](Trelvani::Crypto::ByteView b) { udp.emplace_back(b.begin(), b.end()); },
        [this](const std::string& grund) { getrennt.push_back(grund); }, driver.queue, uhr);
    sitzung->beiHello = [this](const std::string& code) { codes.push_back(code); };
    sitzung->beiClientBereit = [this] { ++bereit; };
    sitzung->beiWechselEnde = [this](bool ok, const std::string& grund) { wechselEnden.push_back({ok, grund}); };
    sitzung->beiUDPZiel = [this](const std::optional<Trelvani::SocketAddress>& a) {
      // Keeps only the port; an empty entry means the session reported that it has no UDP target.
      udpZiele.push_back(a ? std::optional<std::uint16_t>(a->port) : std::nullopt);
    };
    sitzung->beiEnde = [this](const std::string& grund) { enden.push_back(grund); };

    // Same bytes as exporterUDP above. With different ones neither end could open the other's
    // datagrams.
    auto material = Trelvani::UDPAEADKeyMaterial::fromExporter(Bytes(32, 0x7A));
    udpSitzung_ = Trelvani::UDPAEADSession::make(*material, false);
    // udpEingang_ was built on this channel, so publishing here gives datagramme() its keys.
    udpKanal_->publish(udpSitzung_);
  }
  // The clock counts nanoseconds: at 2,000,000 ns this gives kWandBasisUs + 2000.
  std::uint64_t wandUs() const { return kWandBasisUs + driver.clock.now().count() / 1000; }
  std::uint64_t wandMs() const { return wandUs() / 1000; }

  // The default exporter equals the session's exporterHello; passing other bytes makes the two
  // channel bindings disagree. The device id comes from clientName_, as in kennung(), so later
  // messages carry the id used in the hello.
  Trelvani::HelloV2Configuration responder(Bytes exporter = Bytes(32, 0x5E)) const {
    Trelvani::HelloV2Configuration c;
    c.role = Trelvani::HelloV2Configuration::Role::responder;
    c.deviceId = Trelvani::Device::generateDeviceUUID(clientName_);
    c.deviceName = clientName_;
    c.capabilities = {Trelvani::HelloBodyV2::CapabilityFlags::udpAEAD};
    c.offerSigPubKey = Bytes(65, 4);
    c.binding = {Trelvani::Crypto::SecretBytes(exporter), Bytes(32, 0xCC), Bytes(32, 0xAA)};
    c.acceptsLegacyV1 = false;
    c.build = "client-1";
    return c;
  }

  // Runs the hello; `danach` travels in the same read as the answer.
  std::optional<Trelvani::HelloV2Result> hello(const Bytes& danach = {}, Bytes exporter = Bytes(32, 0x5E)) {
    handschlag_.emplace(responder(std::move(exporter)));
    sitzung->starte();
    handschlag_->start();
    // Taken without running the driver, so the session's hello has to be in tcp by the time starte
    // returns.
    const Bytes frame = nimmTCP();
    auto step = handschlag_->receive(frame);
    // Without a finished handshake the session is sent nothing at all, not even danach.
    if (step.kind != Trelvani::HelloV2Step::done || !step.result) return std::nullopt;
    Bytes antwort = step.result->send.value_or(Bytes{});
    antwort.insert(antwort.end(), danach.begin(), danach.end());
    sitzung->empfange(antwort);
    // Describes the client's half only. What the session made of the answer shows in codes,
    // getrennt and enden.
    return step.result;
  }

  Trelvani::UUID kennung() const { return Trelvani::Device::generateDeviceUUID(clientName_); }

  void sende(const Trelvani::EventPacket& p) { sitzung->empfange(p.serialize()); }
  void bildschirm(float w = 1280, float h = 800) {
    sende(Trelvani::toEventPacket(Trelvani::ScreenInfoMessage{kennung(), w, h, wandMs()}));
  }
  void lebenszeichen(bool fokus = false, std::optional<Trelvani::UUID> token = std::nullopt,
                     std::optional<std::uint16_t> takt = 1000) {
    sende(Trelvani::toEventPacket(Trelvani::HeartbeatMessage{kennung(), fokus, token, wandMs(), takt}));
  }
  // Hello, screen info and a heartbeat: the session is ready.
  void bereitmachen() {
    // A failing ASSERT leaves only this helper, not the calling test. The count of exactly 1 also
    // means this can run once per client.
    ASSERT_TRUE(hello());
    bildschirm();
    lebenszeichen();
    ASSERT_EQ(bereit, 1);
  }

  // Bytes taken here directly never reach framer_, so a later pakete() will not see them.
  Bytes nimmTCP() {
    Bytes b;
    b.swap(tcp);
    return b;
  }
  // Every packet the session wrote on the line since the last call.
  std::vector<Trelvani::EventPacket> pakete() {
    // framer_ lives across calls, so a packet cut off at the end of one call is completed by the
    // next.
    framer_.append(nimmTCP());
    std::vector<Trelvani::EventPacket> out;
    while (auto roh = framer_.nextPacket()) out.push_back(Trelvani::EventPacket::deserialize(*roh));
    return out;
  }
  // Packets of other types are taken off the line too and are lost to later calls.
  std::vector<Trelvani::EventPacket> pakete(std::uint8_t typ) {
    std::vector<Trelvani::EventPacket> out;
    for (auto& p : pakete())
      if (p.eventType == typ) out.push_back(std::move(p));
    return out;
  }
  std::size_t framerResyncs() const { return framer_.resyncCount(); }

  // Opens the session's datagrams: (subtype, plaintext).
  std::vector<std::pair<Trelvani::UDPAEAD::Subtype, Bytes>> datagramme() {
    std::vector<std::pair<Trelvani::UDPAEAD::Subtype, Bytes>> out;
    for (const auto& d : udp) {
      auto r = udpEingang_.process(d, nullptr, static_cast<std::uint64_t>(driver.clock.now().count()));
      // Datagrams that are not accepted are left out silently, yet the clear below removes them as
      // well.
      if (auto* a = std::get_if<Trelvani::UDPAEADInbound::Accepted>(&r)) out.push_back({a->header.subtype, a->plaintext});
    }
    udp.clear();
    return out;
  }
  // Answers every echo request among the datagrams, from `port`.
  int beantworteEchos(std::uint16_t port = 47266) {
    // datagramme() empties udp, so datagrams other than echo requests are dropped here uncounted.
    int n = 0;
    for (const auto& [art, klar] : datagramme()) {
      if (art != Trelvani::UDPAEAD::Subtype::echoRequest) continue;
      // One fixed value serves for both receiving and sending, so the client seems to spend no
      // time on the answer.
      const auto jetzt = wandUs();
      auto antwort = Trelvani::UDPEchoWire::response(klar, jetzt, [jetzt] { return jetzt; });
      auto zu = udpSitzung_->seal(Trelvani::UDPAEAD::Subtype::echoResponse, *antwort);
      // The arrival stamp lies 500 µs after jetzt although the manual clock stands still, which
      // gives the way back a known length.
      sitzung->empfangeUDP(*zu, adresse(port), wandUs() + 500);
      ++n;
    }
    return n;
  }
  // For tests that hand a datagram to sitzung->empfangeUDP themselves, choosing sender and arrival
  // time.
  Bytes versiegle(Trelvani::UDPAEAD::Subtype art, const Bytes& klar) { return *udpSitzung_->seal(art, klar); }

  // First member: records from before the session exists until after it is gone.
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  // Must stay before sitzung: members are destroyed in reverse order, so the client drops its
  // session before the queue and clock go.
  Trelvani::MainQueueTestDriver driver;
  std::shared_ptr<ProbeHostSitzung> sitzung;
  Bytes tcp;
  std::vector<Bytes> udp;
  std::vector<std::string> getrennt, enden, codes;
  std::vector<std::pair<bool, std::string>> wechselEnden;
  std::vector<std::optional<std::uint16_t>> udpZiele;
  int bereit = 0;

 private:
  std::string clientName_;
  std::optional<Trelvani::HelloV2Handshake> handschlag_;
  Trelvani::PacketFramer framer_;
  std::shared_ptr<Trelvani::UDPAEADChannel> udpKanal_ = std::make_shared<Trelvani::UDPAEADChannel>();
  std::shared_ptr<Trelvani::UDPAEADSession> udpSitzung_;
  // Must stay after udpKanal_, because members are initialised in declaration order and this one
  // takes that pointer.
  Trelvani::UDPAEADInbound udpEingang_{udpKanal_, [] { return std::uint64_t{0}; }};
};

}  // namespace ProbeTest
