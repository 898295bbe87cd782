/*
 * Drives one client session entirely by hand. baue() wires the session to the fakes and starts it,
 * hallo() carries out the handshake, and from then on empfange() feeds packets in while gesendet()
 * takes out what the session wrote to raus. Timers and the monotonic time follow the test queue's
 * clock, whereas the wall time is a plain field that moves when a test sets it. The session's
 * callbacks write into the same object, so it must not be moved or copied once baue() has run.
 */
#pragma once
// A client session over a byte channel with a host that speaks the real hello
// as initiator: the fakes around it, packet builders, and the bound state most
// tests start from. Set `fabrik` or `kette` before baue() to give the session
// another focus client or sink chain than the fakes.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SitzungsTestStuetzen.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"

namespace SitzungsTest {

using namespace std::chrono_literals;
using Trelvani::Edge;
using Trelvani::EventPacket;
using Trelvani::FocusPlacement;
using Trelvani::InputEvent;
using TrelvaniLeitung::ClientSitzung;
using TrelvaniLeitung::Endgrund;
using TrelvaniLeitung::Sitzungsende;

// Shared by both ends of the handshake: the host's configuration and the session's channel must
// name the same pins and exporter.
inline const Bytes kHostPin(32, 0xA1), kClientPin(32, 0xC1), kExporter(32, 0x55);

inline Trelvani::HelloV2Configuration hostKonfiguration() {
  Trelvani::HelloV2Configuration c;
  c.role = Trelvani::HelloV2Configuration::Role::initiator;
  c.deviceId = Trelvani::Device::generateDeviceUUID("Studio");
  c.deviceName = "Studio";
  c.capabilities = {Trelvani::HelloBodyV2::CapabilityFlags::udpAEAD};
  c.offerSigPubKey = Bytes(65, 4);
  // Own pin first, then the peer's. The session's Kanal in baue() therefore lists the same two the
  // other way round.
  c.binding = {Trelvani::Crypto::SecretBytes(kExporter), kHostPin, kClientPin};
  c.build = "9";
  return c;
}

inline EventPacket taste(bool runter, std::uint64_t zeit = 1) {
  if (runter) return Trelvani::toEventPacket(InputEvent{InputEvent::KeyDown{0x00, Trelvani::EventFlags(0), "a", zeit}});
  return Trelvani::toEventPacket(InputEvent{InputEvent::KeyUp{0x00, Trelvani::EventFlags(0), "a", zeit}});
}

inline EventPacket bewegung(float dx, float dy) {
  return Trelvani::toEventPacket(InputEvent{InputEvent::MouseMove{dx, dy, 7}});
}
inline EventPacket modifier(std::uint32_t bits) {
  return Trelvani::toEventPacket(InputEvent{InputEvent::FlagsChanged{Trelvani::EventFlags(bits), 8}});
}

// Goes round the input codec, so a test can send any type number with any payload bytes, including
// ones that no message produces.
inline EventPacket roh(std::uint8_t typ, std::string payload = {}, std::uint64_t zeit = 0) {
  EventPacket p;
  p.eventType = typ;
  p.timestamp = zeit;
  p.payload.assign(payload.begin(), payload.end());
  return p;
}

// The session is declared last and so is released first, while the queue, the trust list and the
// fakes it was given still exist.
struct Probe {
  Trelvani::MainQueueTestDriver t;
  Ereignisse log;
  TrelvaniLeitung::Vertrauensliste vertrauen{nullptr};
  std::shared_ptr<FakeSenke> senke = std::make_shared<FakeSenke>();
  std::shared_ptr<FakeZeiger> zeiger = std::make_shared<FakeZeiger>();
  std::shared_ptr<FakeFokus> fokus = std::make_shared<FakeFokus>();
  // What the session asked the focus factory for; empty as long as it has not asked.
  std::optional<TrelvaniLeitung::FokusAuftrag> auftrag;
  TrelvaniLeitung::FokusFabrik fabrik;                      // empty: the fake focus client
  std::shared_ptr<TrelvaniFuehrung::EingabeSenke> kette;  // empty: the fake sink itself
  std::shared_ptr<FakeGeraet> geraet = std::make_shared<FakeGeraet>();
  std::shared_ptr<TrelvaniLeitung::Zwischenablage> ablage;
  // Bytes written and not yet taken. hallo(), gebunden() and gesendet() each empty it.
  Bytes raus;
  std::vector<std::string> trennungen;  // what the connection was closed with
  // Filled through beiEnde, separately from the close callback behind trennungen, so a test can
  // check each path by itself.
  std::vector<TrelvaniLeitung::Sitzungsende> enden;
  // Does not follow t.clock; a test that needs wall time to pass must change it.
  std::uint64_t wand = 1'700'000'000'000;
  Trelvani::HelloV2Handshake host{hostKonfiguration()};
  std::shared_ptr<ClientSitzung> s;

  // Passed on as nanoseconds without conversion, so it relies on the clock counting in them.
  std::uint64_t monoton() const { return static_cast<std::uint64_t>(t.clock.now().count()); }

  // kette is read once, here, while fabrik is looked up when the session asks for its focus
  // client. Without mitAblage the session gets a null clipboard; with vertraut false the host's
  // pin is not entered in the trust list.
  void baue(bool mitAblage = false, bool vertraut = true) {
    if (vertraut) vertrauen.merke(kHostPin, "Studio");
    if (mitAblage) ablage = TrelvaniLeitung::Zwischenablage::make(geraet, t.queue, [this] { return monoton(); });
    ClientSitzung::Rechner rechner{"buero-pc", "7", Bytes(65, 4)};
    ClientSitzung::Kanal kanal{Trelvani::Crypto::SecretBytes(kExporter), kClientPin, kHostPin, "TLSv1.3",
                               "192.168.1.5:50000"};
    ClientSitzung::Umgebung umgebung;
    umgebung.queue = &t.queue;
    umgebung.fokusFabrik =
        [this](const TrelvaniLeitung::FokusAuftrag& a) -> std::shared_ptr<TrelvaniLeitung::SitzungsFokus> {
      // Noted before the choice below, so the request can be inspected with a test's own factory
      // as well.
      auftrag = a;
      if (fabrik) return fabrik(a);
      return fokus;
    };
    umgebung.wandMs = [this] { return wand; };
    umgebung.monotonNs = [this] { return monoton(); };
    s = ClientSitzung::make(
        rechner, std::move(kanal), vertrauen,
        TrelvaniLeitung::Eingangsglieder::vor(kette ? kette : senke, t.clock), zeiger,
        [this](const Bytes& b) { raus.insert(raus.end(), b.begin(), b.end()); },
        [this](const TrelvaniLeitung::Sitzungsende& g) { trennungen.push_back(g.text()); },
        [] {
          ClientSitzung::TastaturAngabe a;
          a.plattform = "windows";
          return a;
        },
        ablage, umgebung);
    // Set before starte(), so that an end reported during the start is not missed.
    s->beiEnde = [this](const TrelvaniLeitung::Sitzungsende& g) { enden.push_back(g); };
    s->starte();
  }

  // The host's hello, optionally followed by packets in the same read.
  void hallo(const std::vector<EventPacket>& dahinter = {}) {
    auto b = host.start().bytes;
    const auto extra = strom(dahinter);
    b.insert(b.end(), extra.begin(), extra.end());
    // Hello and following packets arrive in one call, which makes the session deal with bytes left
    // over behind the handshake.
    s->empfange(b);
    // The host must finish from what the session has written so far. A failure leaves this
    // function but not the calling test.
    ASSERT_EQ(host.receive(raus).kind, Trelvani::HelloV2Step::done);
    // Handshake bytes are not for gesendet(), which would try to read them as packets.
    raus.clear();
  }

  // Bound with a trusted host, the information sent and the log cleared.
  void gebunden(bool mitAblage = false) {
    baue(mitAblage);
    hallo();
    // The information is sent with a delay. Without this step it would turn up in the test's first
    // gesendet().
    t.advance(500ms);
    raus.clear();
    log.vergiss();
  }

  void empfange(const std::vector<EventPacket>& p) { s->empfange(strom(p)); }
  // Taking is final: a second call returns just what was written since, and an incomplete packet
  // at the end is dropped.
  std::vector<EventPacket> gesendet() {
    auto p = pakete(raus);
    raus.clear();
    return p;
  }
  std::vector<std::uint8_t> gesendeteTypen() {
    std::vector<std::uint8_t> r;
    for (const auto& p : gesendet()) r.push_back(p.eventType);
    return r;
  }
  // Calls the handler that the session registered with the fake focus client, bypassing any grant
  // message. It therefore has no effect on a session that runs with its own fabrik, and the
  // session must have registered its handler first.
  void grant(Edge e = Edge::left, double y = 300, FocusPlacement p = FocusPlacement::edge, double o = 0) {
    fokus->erworben(e, y, p, o, 0);
  }
};

}  // namespace SitzungsTest
