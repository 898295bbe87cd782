// A client session with the real focus manager behind it and the logging sink
// in front of the fake one: grant, input, release at the edge, and a host that
// falls silent.
#include <gtest/gtest.h>

#include "SitzungsProbe.h"
#include "TestSupport/TempDir.h"
#include "Trelvani/Focus/ClientFocusManager.h"
#include "Trelvani/Focus/OwnServiceNames.h"
#include "Trelvani/Focus/PeerIdentity.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"

namespace {

using namespace SitzungsTest;
using Trelvani::ClientFocusManager;
using Trelvani::UUID;
using Phase = ClientSitzung::Phase;

const UUID kClientId = Trelvani::Device::generateDeviceUUID("buero-pc");
const UUID kHostId = Trelvani::Device::generateDeviceUUID("Studio");

struct MitFokus {
  TestSupport::TempDir dir;
  Trelvani::DiagLog diag{dir.path()};
  Trelvani::OwnServiceNames eigeneNamen;
  Probe p;
  std::shared_ptr<ClientFocusManager> kern;

  MitFokus() {
    p.kette = std::make_shared<TrelvaniLeitung::ProtokollSenke>(p.senke, p.zeiger, "log", p.t.clock,
                                                                [this] { return p.wand; });
    p.fabrik = [this](const TrelvaniLeitung::FokusAuftrag& a) {
      ClientFocusManager::Environment umgebung{
          .mainQueue = p.t.queue,
          .isSelf =
              [this](const UUID& ziel, const UUID& eigene, const std::string& rechner) {
                const auto namen = eigeneNamen.current();
                return ClientFocusManager::GrantTargetCheck{
                    Trelvani::PeerIdentity::isSelf(ziel, eigene, rechner, {}, namen), namen.size()};
              },
          .cycleClock =
              [this] {
                const double s = std::chrono::duration<double>(p.t.clock.now()).count();
                return Trelvani::ClientCycleDeadline::Instant{s, 1.7e9 + s};
              },
          .linkHold = true,
          .log = &diag};
      kern = ClientFocusManager::create(a.deviceId, a.masterDeviceId, a.localHostname,
                                        Trelvani::ScreenLayout(a.masterDeviceId.text()), umgebung, a.tokenTimeout,
                                        a.idleNetPacing);
      return std::make_shared<TrelvaniLeitung::FokusHuelle<ClientFocusManager>>(kern);
    };
  }

  // Lets the focus queue finish what it was given, then runs what it posted
  // to the main queue, until neither has anything left.
  void lasseLanden() {
    do {
      if (kern) (void)kern->hasFocus();
    } while (p.t.runUntilIdle() > 0);
  }
  // Moves the clock a second at a time, so that every heartbeat cycle reads
  // the instant it was due at.
  void sekunden(int n) {
    for (int i = 0; i < n; ++i) {
      p.t.advance(1s);
      lasseLanden();
    }
  }
  void empfange(const std::vector<EventPacket>& pakete) {
    p.empfange(pakete);
    lasseLanden();
  }
  // Logged in with a trusted host, screen and keyboard information sent.
  void angemeldet() {
    p.baue();
    p.hallo();
    lasseLanden();
    p.t.advance(500ms);
    lasseLanden();
  }
  // The sent packets of one type.
  std::vector<EventPacket> gesendet(std::uint8_t typ) {
    std::vector<EventPacket> r;
    for (const auto& paket : p.gesendet())
      if (paket.eventType == typ) r.push_back(paket);
    return r;
  }
  UUID gewaehrt(const std::string& ziel) {
    Trelvani::GrantFocusMessage grant;
    grant.targetDeviceId = Trelvani::Device::generateDeviceUUID(ziel);
    grant.tokenId = UUID::random();
    grant.edge = Edge::left;
    grant.mouseY = 300;
    grant.timestamp = 5;
    empfange({Trelvani::toEventPacket(grant)});
    return grant.tokenId;
  }
  void herzschlag() {
    Trelvani::HeartbeatMessage h;
    h.deviceId = kHostId;
    h.intervalMs = 1000;
    h.timestamp = 9;
    empfange({Trelvani::toEventPacket(h)});
  }
};

TEST(SitzungMitFokus, GrantInputEdgeReleaseAndAcknowledgement) {
  MitFokus f;
  f.angemeldet();
  ASSERT_EQ(f.p.s->phase(), Phase::betrieb);
  ASSERT_TRUE(f.kern);
  EXPECT_EQ(f.gesendet(0xFC).size(), 1u);  // screen information
  EXPECT_FALSE(f.kern->hasFocus());

  // A grant for a name that is not this machine's changes nothing.
  f.gewaehrt("Werkstatt-lan");
  EXPECT_FALSE(f.kern->hasFocus());
  EXPECT_FALSE(f.p.s->hatFokus());
  EXPECT_TRUE(f.gesendet(0xF1).empty());

  // The host addresses this machine by its name with a transport suffix.
  const UUID token = f.gewaehrt("buero-pc-lan");
  EXPECT_TRUE(f.kern->hasFocus());
  EXPECT_TRUE(f.p.s->hatFokus());
  ASSERT_EQ(f.p.senke->landungen.size(), 1u);
  ASSERT_TRUE(f.p.senke->landungen[0]);
  EXPECT_EQ(f.p.senke->landungen[0]->y, 300);
  EXPECT_EQ(f.p.log.letztes("client.active").at("edge"), "left");
  const auto erworben = f.gesendet(0xF1);
  ASSERT_EQ(erworben.size(), 1u);
  const auto bestaetigt = Trelvani::toFocusAcquiredMessage(erworben[0]);
  EXPECT_EQ(bestaetigt.deviceId, kClientId);
  EXPECT_EQ(bestaetigt.tokenId, token);

  // Input passes the logging sink on its way to the next one.
  f.empfange({taste(true), taste(false), bewegung(3, -2)});
  ASSERT_EQ(f.p.senke->gespielt.size(), 3u);
  EXPECT_EQ(f.p.log.anzahl("rx.key"), 2u);

  // The pointer reaches the right edge: the release goes to the host at once,
  // and the session stops playing input.
  f.p.zeiger->beiKante({TrelvaniFuehrung::Kante::rechts, {1919, 540}, 12});
  f.lasseLanden();
  const auto freigaben = f.gesendet(0xF2);
  ASSERT_EQ(freigaben.size(), 1u);
  const auto freigabe = Trelvani::toReleaseFocusMessage(freigaben[0]);
  EXPECT_EQ(freigabe.deviceId, kClientId);
  EXPECT_EQ(freigabe.tokenId, token);
  EXPECT_EQ(freigabe.edge, Edge::right);
  EXPECT_EQ(freigabe.mouseY, 540);
  EXPECT_EQ(freigabe.placement, FocusPlacement::edge);
  EXPECT_EQ(freigabe.overshootPx, 12);
  EXPECT_FALSE(f.kern->hasFocus());
  EXPECT_FALSE(f.p.s->hatFokus());
  EXPECT_EQ(f.p.senke->verloren, std::vector<std::string>{"focus-lost"});
  f.empfange({bewegung(1, 1)});
  EXPECT_EQ(f.p.senke->gespielt.size(), 3u);

  // The host's acknowledgement settles the release and retires the token;
  // focus is not lost a second time.
  f.empfange({Trelvani::toEventPacket(Trelvani::ReleaseAckMessage{kClientId, token, std::nullopt, 11})});
  EXPECT_FALSE(f.kern->getCurrentToken());
  EXPECT_EQ(f.p.senke->verloren.size(), 1u);
  EXPECT_EQ(f.p.s->phase(), Phase::betrieb);
}

TEST(SitzungMitFokus, HostThatFallsSilentEndsTheSession) {
  MitFokus f;
  f.angemeldet();
  f.gewaehrt("buero-pc");
  ASSERT_TRUE(f.p.s->hatFokus());
  f.p.gesendet();

  // While the host's heartbeats come, each is answered and the link holds.
  for (int i = 0; i < 5; ++i) {
    f.herzschlag();
    f.sekunden(1);
  }
  EXPECT_EQ(f.gesendet(0xF7).size(), 5u);
  EXPECT_EQ(f.p.s->phase(), Phase::betrieb);

  // Then it falls silent. The cycles 1.5 and 2.5 s after its last heartbeat
  // pass; the one 3.5 s after it finds the master lost (more than 3 s), and
  // the session tears the link down.
  f.sekunden(2);
  EXPECT_EQ(f.p.s->phase(), Phase::betrieb);
  EXPECT_EQ(f.p.log.anzahl("client.masterlost"), 0u);
  f.sekunden(1);
  EXPECT_EQ(f.p.log.anzahl("client.masterlost"), 1u);
  const auto abbau = f.p.log.letztes("link.teardown");
  EXPECT_EQ(abbau.at("reason"), "hb-timeout");
  EXPECT_EQ(abbau.at("focus"), "1");
  EXPECT_EQ(f.p.trennungen, std::vector<std::string>{"master-timeout"});
  EXPECT_EQ(f.p.s->phase(), Phase::beendet);
  EXPECT_EQ(f.p.senke->verloren, std::vector<std::string>{"disconnect"});
  EXPECT_EQ(f.p.log.letztes("conn.down").at("reason"), "master-timeout");

  // The session stopped the focus manager: no heartbeats go out any more.
  EXPECT_FALSE(f.kern->hasFocus());
  f.p.gesendet();
  f.sekunden(3);
  EXPECT_TRUE(f.p.gesendet().empty());
}

}  // namespace
