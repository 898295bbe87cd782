/*
 * Drives one ClientSitzung at a time through the Probe fixture and checks what it logs, sends and
 * passes on to its helpers. Each test builds a session, feeds it a hello or goes straight to a
 * bound session with gebunden(), then pushes packets, helper callbacks and clock steps into it.
 * Results are read from recorded log lines, the packets waiting in gesendet(), and the records
 * kept by the focus client, the sink and the clipboard. Order matters: input is played only once
 * the session is bound and a grant has arrived, and timers fire only when the test advances the
 * clock.
 */
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"

#include <gtest/gtest.h>

#include "SitzungsProbe.h"
#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/MouseYieldMessage.h"

namespace {

using namespace SitzungsTest;
using Trelvani::UUID;
using TrelvaniFuehrung::Eingabe;
using Phase = ClientSitzung::Phase;

// The hello and two further packets arrive together, so this covers both the login and the
// handover of whatever follows the hello. The cue settings must reach the sink, while type 0x70,
// which has no owner, ends as an rx.ignored line instead of an error.
TEST(ClientSitzung, TrustedLoginSendsScreenThenKeyboardAfterTheDelayAndDispatchesPacketsBehindTheHello) {
  Probe p;
  p.baue();
  Trelvani::CueSettingsMessage cue;
  cue.doubleClickIntervalSeconds = 0.4;
  p.hallo({Trelvani::toEventPacket(cue).value(), roh(0x70)});

  EXPECT_EQ(p.s->phase(), Phase::betrieb);
  EXPECT_EQ(p.log.anzahl("conn.peermatch"), 1u);
  ASSERT_TRUE(p.auftrag);
  EXPECT_EQ(p.auftrag->masterDeviceId, Trelvani::Device::generateDeviceUUID("Studio-lan"));
  EXPECT_EQ(p.auftrag->deviceId, Trelvani::Device::generateDeviceUUID("buero-pc"));
  EXPECT_TRUE(p.fokus->gestartet);
  ASSERT_EQ(p.senke->vorgaben.size(), 1u);  // the packet behind the hello reached its owner
  EXPECT_EQ(p.senke->vorgaben[0].doppelklickSekunden, 0.4);
  EXPECT_EQ(p.log.letztes("rx.ignored").at("type"), "0x70");

  // The two steps pin the delay exactly: nothing has left at 499 ms, and at 500 ms the screen and
  // keyboard information go out together, screen first.
  p.t.advance(499ms);
  EXPECT_TRUE(p.raus.empty());
  p.t.advance(1ms);
  const auto gesendet = p.gesendet();
  ASSERT_EQ(gesendet.size(), 2u);
  const auto schirm = Trelvani::toScreenInfoMessage(gesendet[0]);
  EXPECT_EQ(schirm.screenWidth, 1920.0f);
  EXPECT_EQ(schirm.screenHeight, 1080.0f);
  EXPECT_EQ(schirm.deviceId, Trelvani::Device::generateDeviceUUID("buero-pc"));
  const auto tastatur = Trelvani::toKeyboardInfoMessage(gesendet[1]);
  EXPECT_EQ(tastatur.platform, "windows");
  EXPECT_EQ(tastatur.deviceName, "buero-pc");
  EXPECT_FALSE(tastatur.supportsClipboard);
}

// Pairing needs two agreements: the local yes and a sign from the host. A fleet snapshot serves as
// that sign, but it counts only after the session has sent its own screen information, so the same
// packet is fed twice, once too early and once in time. Trust in the pin must appear only after
// the second.
TEST(ClientSitzung, PairingConfirmedHereStoresThePinOnlyAfterTheHostConfirmsBehindTheOwnScreenInformation) {
  Probe p;
  p.baue(true, false);
  std::string gezeigterName, gezeigterCode;
  p.s->beiZahlencode = [&](const std::string& n, const std::string& c) {
    gezeigterName = n;
    gezeigterCode = c;
  };
  p.hallo();
  EXPECT_EQ(p.s->phase(), Phase::kopplung);
  EXPECT_EQ(gezeigterName, "Studio");
  // Both ends must arrive at the same six characters, since comparing them is what the user's yes
  // rests on.
  EXPECT_EQ(gezeigterCode, p.host.shortAuthenticationString());
  EXPECT_EQ(gezeigterCode.size(), 6u);

  // Input is refused while the question is open. Two keys give one log line, because repeats of
  // the same type and reason are not logged again.
  p.empfange({taste(true), taste(true)});
  EXPECT_TRUE(p.senke->gespielt.empty());
  EXPECT_EQ(p.log.letztes("rx.ignored").at("why"), "unbound");
  EXPECT_EQ(p.log.anzahl("rx.ignored"), 1u);

  p.s->bestaetigeKopplung(true);
  EXPECT_EQ(p.s->phase(), Phase::betrieb);
  const auto fleet = Trelvani::toEventPacket(Trelvani::FleetSnapshotMessage::make({}, UUID::random(), 5)).value();
  p.empfange({fleet});
  // The local yes has already moved the phase to betrieb, yet this early snapshot must not store
  // the pin: the session has sent nothing the host could be confirming.
  EXPECT_EQ(p.log.anzahl("pair.confirm.ignored"), 1u);
  EXPECT_FALSE(p.vertrauen.kennt(kHostPin));

  p.t.advance(500ms);
  EXPECT_EQ(p.gesendeteTypen(), (std::vector<std::uint8_t>{0xFC, 0xF9}));  // keyboard first when pairing
  p.empfange({fleet});
  EXPECT_TRUE(p.vertrauen.kennt(kHostPin));
  EXPECT_EQ(p.log.letztes("pair.trusted").at("change"), "added");
  EXPECT_TRUE(p.ablage->istGemeldet(p.s.get()));
  // Storing the pin triggers a second screen information 500 ms later, logged with the reason
  // "paired". gesendeteTypen() hands out each packet once, so the list holds just this repeat and
  // not the pair read above.
  p.t.advance(500ms);
  EXPECT_EQ(p.gesendeteTypen(), (std::vector<std::uint8_t>{0xF9}));
  EXPECT_EQ(p.log.letztes("screeninfo.tx").at("why"), "paired");
}

// A declined and an unanswered pairing must end the same way: one disconnect text, one end reason,
// a conn.fail line naming the pairing phase, and no stored pin.
TEST(ClientSitzung, PairingEndsOnNoOnTimeAndOnAnUnansweredQuestion) {
  struct Fall {
    const char* name;
    std::function<void(Probe&)> tue;
    Endgrund grund;
    std::string text;
  };
  const Fall faelle[] = {
      {"no", [](Probe& p) { p.s->bestaetigeKopplung(false); }, Endgrund::kopplungAbgelehnt, "pairing-declined"},
      {"never answered", [](Probe& p) { p.t.advance(120s); }, Endgrund::kopplungsFrist, "pairing-timeout"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Probe p;
    p.baue(false, false);
    p.hallo();
    // Both cases first wait 119 s to show that the question is still open then. The unanswered
    // case adds another 120 s, so it reaches 239 s in total and is well past the limit when the
    // end is checked.
    p.t.advance(119s);
    EXPECT_EQ(p.s->phase(), Phase::kopplung);
    f.tue(p);
    EXPECT_EQ(p.s->phase(), Phase::beendet);
    EXPECT_EQ(p.trennungen, std::vector<std::string>{f.text});
    EXPECT_EQ(p.enden, std::vector<Sitzungsende>{f.grund});
    const auto fail = p.log.letztes("conn.fail");
    EXPECT_EQ(fail.at("phase"), "pairing");
    EXPECT_EQ(fail.at("err"), f.text);
    EXPECT_FALSE(p.vertrauen.kennt(kHostPin));
  }
}

// Two ways to fail before a hello is accepted: silence, which ends the session at 2000 ms (1999 ms
// is still in time), and a first packet of another type, which ends it at once. Either way the end
// is reported a single time.
TEST(ClientSitzung, HelloThatNeverComesOrIsNoHelloEndsTheSessionOnce) {
  {
    Probe p;
    p.baue();
    p.t.advance(1999ms);
    EXPECT_EQ(p.s->phase(), Phase::hello);
    p.t.advance(1ms);
    EXPECT_EQ(p.log.letztes("conn.handshake.done").at("result"), "overrun");
    EXPECT_EQ(p.log.letztes("conn.fail").at("err"), "hello-timeout");
    p.s->leitungBeendet(Endgrund::leitungZu);  // the connection reports its close: nothing more
    p.t.advance(10s);
    EXPECT_EQ(p.trennungen, std::vector<std::string>{"hello-timeout"});
    EXPECT_EQ(p.enden, std::vector<Sitzungsende>{Endgrund::helloFrist});
    EXPECT_EQ(p.log.anzahl("conn.fail"), 1u);
  }
  {
    Probe p;
    p.baue();
    // Bytes go straight into the session, as they would from the connection, without a hello
    // before them. The end carries the abort's own word "noHello" next to the reason, and the key
    // must not reach the sink.
    p.s->empfange(taste(true).serialize());
    EXPECT_EQ(p.log.letztes("hello2.abort").at("why"), "noHello");
    EXPECT_EQ(p.trennungen, std::vector<std::string>{"hello-noHello"});
    EXPECT_EQ(p.enden, (std::vector<Sitzungsende>{{Endgrund::helloAbbruch, "noHello"}}));
    EXPECT_TRUE(p.senke->gespielt.empty());
  }
}

// Follows one focus period from start to finish: input refused before the grant, landing,
// playback, a push against the edge, the release and its acknowledgement, and refusal again after
// the loss.
TEST(ClientSitzung, FocusGrantLandsPlaysInputAndHandsBackAtAnEdge) {
  Probe p;
  p.gebunden();
  p.empfange({taste(true), taste(true)});  // not focused yet
  EXPECT_EQ(p.log.anzahl("rx.ignored"), 1u);
  EXPECT_EQ(p.log.letztes("rx.ignored").at("why"), "inactive");

  // The token has to be set before the release further down, which reads it to name the focus
  // period being given back.
  p.fokus->token = UUID::random();
  p.grant(Edge::right, 300, FocusPlacement::edge, 30);
  ASSERT_EQ(p.senke->landungen.size(), 1u);
  ASSERT_TRUE(p.senke->landungen[0]);
  EXPECT_EQ(p.senke->landungen[0]->x, 150);  // inset 120 plus the overshoot, from the left edge
  EXPECT_EQ(p.senke->landungen[0]->y, 300);
  EXPECT_TRUE(p.s->hatFokus());
  EXPECT_EQ(p.log.letztes("client.active").at("resume"), "0");

  p.empfange({bewegung(3, -2), taste(true, 42)});
  ASSERT_EQ(p.senke->gespielt.size(), 2u);
  EXPECT_EQ(p.senke->gespielt[0].first, Eingabe(Eingabe::Bewegung{3, -2}));
  EXPECT_EQ(p.senke->gespielt[1].second, 42u);

  // The pointer sits in the last column of a 1920 wide screen and pushes 12 further. The session
  // translates this into the protocol's edge, with y as the position along it, and leaves the
  // decision to the focus client.
  p.zeiger->beiKante({TrelvaniFuehrung::Kante::rechts, {1919, 540}, 12});
  ASSERT_EQ(p.fokus->kanten.size(), 1u);
  EXPECT_EQ(p.fokus->kanten[0].edge, Edge::right);
  EXPECT_EQ(p.fokus->kanten[0].y, 540);
  EXPECT_EQ(p.fokus->kanten[0].overshoot, 12);

  // The focus client sends its release through the session.
  Trelvani::ReleaseFocusMessage freigabe{Trelvani::Device::generateDeviceUUID("buero-pc"), *p.fokus->token, Edge::right, 540};
  p.fokus->senden(UUID::random(), freigabe);
  EXPECT_EQ(p.gesendeteTypen(), std::vector<std::uint8_t>{0xF2});
  // The acknowledgement merely has to arrive at the focus client's handler. The loss itself is
  // raised by the test in the next step, through the callback the session listens to.
  p.empfange({Trelvani::toEventPacket(Trelvani::ReleaseAckMessage{UUID::random(), *p.fokus->token, std::nullopt, 3})});
  EXPECT_EQ(p.fokus->erhalten.back(), 0xF3);
  // Losing focus must lift what is still held down. Key 42 went down and never came up, hence one
  // key in the inject.release line.
  p.fokus->verloren();
  EXPECT_EQ(p.senke->verloren, std::vector<std::string>{"focus-lost"});
  EXPECT_EQ(p.log.letztes("inject.release").at("keys"), "1");  // the key was never released
  // The count stays at 2: after the loss, motion is refused as it was before the grant.
  p.empfange({bewegung(1, 1)});
  EXPECT_EQ(p.senke->gespielt.size(), 2u);
}

TEST(ClientSitzung, LandingLogsWhetherThePointerPositionIsKnownAfterIt) {
  // The pointer position is unknown before the grant; a sink that places the
  // pointer makes it known.
  struct Fall {
    FocusPlacement landung;
    std::string set, known;
    std::optional<std::string> why;
  };
  // Edge and centre landings give the sink a point. The wall case gives none when the position is
  // unknown, so nothing is set and the log states why.
  for (const auto& fall : {Fall{FocusPlacement::edge, "1", "1", std::nullopt},
                           Fall{FocusPlacement::center, "1", "1", std::nullopt},
                           Fall{FocusPlacement::wall, "0", "0", "position-unknown"}}) {
    Probe p;
    p.gebunden();
    p.zeiger->bekannt = false;
    // Stands in for a sink that moves the pointer. Because it sets bekannt during the landing, a
    // "known" of 1 proves that the session asks for the position after the sink has run and not
    // before.
    p.senke->beiLandung = [&](std::optional<TrelvaniFuehrung::Punkt> punkt) {
      if (punkt) p.zeiger->bekannt = true;
    };
    p.grant(Edge::left, 300, fall.landung);
    const auto land = p.log.letztes("cursor.land");
    EXPECT_EQ(land.at("set"), fall.set) << Trelvani::description(fall.landung);
    EXPECT_EQ(land.at("known"), fall.known) << Trelvani::description(fall.landung);
    EXPECT_EQ(land.contains("why") ? std::optional(land.at("why")) : std::nullopt, fall.why);
  }
}

// A modifier pressed shortly before the grant still belongs to what the user is doing, while an
// old one may be stale. At 900 ms it is applied and at 1200 ms it is not, so the age limit lies
// between the two.
TEST(ClientSitzung, ModifierHeldBeforeTheGrantIsPlayedOnlyWhenYoung) {
  for (const auto& [alter, angewandt] : {std::pair{900ms, true}, std::pair{1200ms, false}}) {
    Probe p;
    p.gebunden();
    p.empfange({modifier(2)});
    // Unlike an ordinary key, a modifier arriving without focus is remembered for the grant, so it
    // must not be logged as ignored.
    EXPECT_EQ(p.log.anzahl("rx.ignored"), 0u);
    p.t.advance(alter);
    p.grant();
    EXPECT_EQ(p.log.letztes("mods.baseline").at("applied"), angewandt ? "1" : "0");
    EXPECT_EQ(p.senke->gespielt.size(), angewandt ? 1u : 0u);
  }
}

// Local pointer use takes priority for a while: host motion is dropped, keys still play, and the
// host is told at a limited rate. The clock is stepped by hand throughout, so the time since the
// first touch decides each expectation.
TEST(ClientSitzung, LocalPointerHoldsHostPointerBackAndTellsTheHostOncePerQuarterSecond) {
  Probe p;
  p.gebunden();
  p.grant();
  // Touches fall at 0, 50, 100, 150 and 200 ms. All five are logged, but they share one notice,
  // since the next is not due until 250 ms after the first. The loop leaves the clock at exactly
  // 250 ms.
  for (int i = 0; i < 5; ++i) {
    p.zeiger->beiLokalerEingabe(TrelvaniFuehrung::Geraeteklasse::zeiger, p.monoton());
    p.t.advance(50ms);
  }
  EXPECT_EQ(p.log.anzahl("local.input"), 5u);
  auto gesendet = p.gesendet();
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(Trelvani::toMouseYieldMessage(gesendet[0]).holdMs, 3000);
  p.zeiger->beiLokalerEingabe(TrelvaniFuehrung::Geraeteklasse::zeiger, p.monoton());
  EXPECT_EQ(p.gesendet().size(), 1u);  // 250 ms after the first

  p.empfange({bewegung(1, 1), taste(true)});
  ASSERT_EQ(p.senke->gespielt.size(), 1u);  // the move was dropped, the key played
  EXPECT_TRUE(p.senke->gespielt[0].first.als<Eingabe::Taste>());

  // The clock now stands at 500 ms, 250 ms after the last touch and therefore inside the 3000 ms
  // hold. The grant is accepted, but the pointer must stay where the local user has it, so the
  // sink gets no landing point.
  p.t.advance(250ms);
  p.grant();  // a grant during the hold: no landing point, a bounce notice
  EXPECT_FALSE(p.senke->landungen.back());
  EXPECT_EQ(p.log.letztes("cursor.land").at("why"), "local-hold");
  gesendet = p.gesendet();
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(Trelvani::toMouseYieldMessage(gesendet[0]).trigger, "grant-bounce");

  // At 3500 ms the last touch is 3250 ms old and the hold has run out. The move is played again,
  // which makes two entries: the earlier key and this move.
  p.t.advance(3s);
  p.empfange({bewegung(1, 1)});
  EXPECT_EQ(p.log.letztes("yield.end").at("why"), "expired");
  EXPECT_EQ(p.senke->gespielt.size(), 2u);

  // Keyboard use never locks and is logged once per 5 s.
  p.zeiger->beiLokalerEingabe(TrelvaniFuehrung::Geraeteklasse::tastatur, p.monoton());
  p.zeiger->beiLokalerEingabe(TrelvaniFuehrung::Geraeteklasse::tastatur, p.monoton());
  EXPECT_EQ(p.log.letztes("local.input").at("acted"), "0");
  EXPECT_TRUE(p.gesendet().empty());
}

// Giving focus back works through the possible edges, one per call, and remembers which were
// tried. The answer tells the caller how it went: "no-focus", "busy", "sent" or "exhausted".
TEST(ClientSitzung, HandBackTriesTheOtherEdgeThenReportsExhaustion) {
  Probe p;
  p.gebunden();
  EXPECT_EQ(p.s->gibFokusZurueck("cmd"), "no-focus");
  p.grant(Edge::left);
  // A refusal with "busy" must not use up an edge: the next call still begins with the first
  // choice.
  p.fokus->kernAktiv = false;
  EXPECT_EQ(p.s->gibFokusZurueck("cmd"), "busy");
  p.fokus->kernAktiv = true;
  EXPECT_EQ(p.s->gibFokusZurueck("cmd"), "sent");
  // Focus came with the left edge in the grant, so the first attempt goes out on the opposite
  // side.
  EXPECT_EQ(p.fokus->freigaben.back().edge, Edge::right);
  EXPECT_EQ(p.fokus->freigaben.back().placement, FocusPlacement::center);
  // The right edge is now known as a wall, so the second attempt falls back to the left one and
  // logs "wall" as the cause. With both edges tried, the third call has nowhere left to go.
  p.fokus->waende = {Edge::right};
  EXPECT_EQ(p.s->gibFokusZurueck("cmd"), "sent");
  EXPECT_EQ(p.fokus->freigaben.back().edge, Edge::left);
  EXPECT_EQ(p.log.letztes("focus.yield").at("alt"), "wall");
  EXPECT_EQ(p.s->gibFokusZurueck("cmd"), "exhausted");
  EXPECT_EQ(p.log.letztes("focus.yield").at("tried"), "left,right");
  // Clears the memory of tried edges. Without this call the session would go on answering
  // "exhausted".
  p.s->abgabeNeuErlauben();
  EXPECT_EQ(p.s->gibFokusZurueck("cmd"), "sent");
}

// A routing table for incoming packets: each row names the focus client's handler, a log line, or
// both. Extend it when a packet type gains an owner.
TEST(ClientSitzung, EveryPacketTypeReachesItsOwnerOrIsLoggedOnceAsIgnored) {
  Probe p;
  p.gebunden();
  const UUID eigene = Trelvani::Device::generateDeviceUUID("buero-pc");
  const UUID tok = UUID::random();
  struct Fall {
    const char* name;
    EventPacket paket;
    std::optional<std::uint8_t> anFokus;  // the focus client's handler
    std::string ereignis;                 // or this log line
  };
  Trelvani::CueSettingsMessage cue;
  cue.clipboardEnabled = false;
  const Fall faelle[] = {
      {"grant", Trelvani::toEventPacket(Trelvani::GrantFocusMessage{eigene, tok}), 0xF0, "focus.id.rx"},
      {"release ack", Trelvani::toEventPacket(Trelvani::ReleaseAckMessage{eigene, tok}), 0xF3, "focus.id.rx"},
      {"deny release", Trelvani::toEventPacket(Trelvani::DenyReleaseMessage{eigene, tok}), 0xF4, "focus.id.rx"},
      {"deny focus", Trelvani::toEventPacket(Trelvani::DenyFocusMessage{eigene, tok}), 0xF5, "focus.id.rx"},
      {"heartbeat", Trelvani::toEventPacket(Trelvani::HeartbeatMessage{eigene}), 0xF6, ""},
      {"heartbeat ack", Trelvani::toEventPacket(Trelvani::HeartbeatAckMessage{eigene, eigene}), 0xF7, "focus.id.rx"},
      {"revoked", Trelvani::toEventPacket(Trelvani::FocusRevokedMessage{eigene, tok, "user\nswitch"}), 0xF8,
       "focus.id.rx"},
      {"fleet", Trelvani::toEventPacket(Trelvani::FleetSnapshotMessage::make({}, eigene, 1)).value(), std::nullopt,
       "picker.fleet.rx"},
      {"role refusal", roh(0x52, R"({"reason":"busy"})"), std::nullopt, "role.handover.refused"},
      {"cue settings", Trelvani::toEventPacket(cue).value(), std::nullopt, "cue.sync.rx"},
      {"clipboard while sharing is off", roh(0x30, std::string(30, 'x')), std::nullopt, "rx.ignored"},
      {"own-direction acquired", Trelvani::toEventPacket(Trelvani::FocusAcquiredMessage{eigene, tok}), std::nullopt,
       "rx.ignored"},
      {"screen info", Trelvani::toEventPacket(Trelvani::ScreenInfoMessage{eigene, 1, 1}), std::nullopt, "rx.ignored"},
      {"switch cue", Trelvani::toEventPacket(Trelvani::SwitchCueMessage{"x", 1}), std::nullopt, "rx.ignored"},
      {"mouse yield", Trelvani::toEventPacket(Trelvani::MouseYieldMessage{1, "x", 1}).value(), std::nullopt,
       "rx.ignored"},
      {"ping", roh(0xFE), std::nullopt, "rx.ignored"},
      {"unknown", roh(0x70), std::nullopt, "rx.ignored"},
      {"key without focus", taste(true), std::nullopt, "rx.ignored"},
  };
  for (const auto& f : faelle) {
    // All rows run in one session. The log and the focus client's list are emptied before each
    // row, so those checks see that row alone, while the totals after the loop cover the whole
    // table.
    SCOPED_TRACE(f.name);
    p.log.vergiss();
    p.fokus->erhalten.clear();
    // Every packet is sent twice: a handler has to see both, but an ignored type may log just
    // once.
    p.empfange({f.paket, f.paket});
    if (f.anFokus) {
      EXPECT_EQ(p.fokus->erhalten, (std::vector<std::uint8_t>{*f.anFokus, *f.anFokus}));
    }
    if (!f.ereignis.empty()) {
      EXPECT_GE(p.log.anzahl(f.ereignis), 1u);
    }
    EXPECT_LE(p.log.anzahl("rx.ignored"), 1u);
    // A well-formed packet nobody wants counts as ignored. Being dropped is reserved for packets
    // that cannot be read.
    EXPECT_EQ(p.log.anzahl("rx.drop"), 0u);
  }
  EXPECT_EQ(p.fokus->ueberMaster, (std::vector<bool>{true, true}));
  EXPECT_EQ(p.fokus->waendeGeleert.size(), 2u);
  EXPECT_EQ(p.senke->vorgaben.size(), 2u);
  EXPECT_EQ(p.s->phase(), Phase::betrieb);

  // Over UDP only pointer moves and drags count: every other kind is dropped
  // silently, the heartbeat included.
  p.log.vergiss();
  p.s->empfangeUDP(Trelvani::toEventPacket(InputEvent{InputEvent::SystemKey{1, true, false, {}, 1}}));
  p.s->empfangeUDP(Trelvani::toEventPacket(Trelvani::HeartbeatMessage{eigene}));
  EXPECT_TRUE(p.log.alle().empty());
  // Still the two heartbeats from the table: the one sent as a datagram left no trace.
  EXPECT_EQ(p.fokus->ueberMaster.size(), 2u);
}

// One buffer holds leading junk, a packet with a wrong version, seven packets with unusable
// payloads and finally a good key. The session has to find the next packet after each of them and
// stay in operation.
TEST(ClientSitzung, MalformedPacketsAreDroppedAndTheSessionGoesOn) {
  Probe p;
  p.gebunden();
  p.grant();
  auto falscheVersion = taste(true).serialize();
  // Overwrites the version byte and leaves the rest of the packet whole, so the version is the
  // sole reason to refuse it.
  falscheVersion[2] = 9;
  Bytes strom1{'G', 'E', 'T', ' ', '/'};
  strom1.insert(strom1.end(), falscheVersion.begin(), falscheVersion.end());
  for (const auto& paket : {roh(0xF0, "abc"), roh(0xF8, ""), roh(0x40, "{"), roh(0xFB, "[1]"), roh(0x52, "{"),
                            roh(0x01, "x"), roh(0x10, "")}) {
    const auto b = paket.serialize();
    strom1.insert(strom1.end(), b.begin(), b.end());
  }
  const auto zuletzt = taste(true, 77).serialize();
  strom1.insert(strom1.end(), zuletzt.begin(), zuletzt.end());
  p.s->empfange(strom1);

  EXPECT_EQ(p.s->phase(), Phase::betrieb);
  EXPECT_EQ(p.log.anzahl("rx.drop"), 5u);  // version, 0xF0, 0xF8, 0x40, 0xFB
  // A refusal with unreadable JSON is still reported, with "-" in place of the reason, which is
  // why 0x52 is missing from the five drops.
  EXPECT_EQ(p.log.letztes("role.handover.refused").at("reason"), "-");
  ASSERT_EQ(p.senke->gespielt.size(), 1u);  // only the last, whole key
  EXPECT_EQ(p.senke->gespielt[0].second, 77u);
}

// An exception from the sink must not escape to the caller. It ends the session, and the rest of
// the same buffer is left unread.
TEST(ClientSitzung, ASinkFailureEndsTheSessionAndStopsTheFraming) {
  Probe p;
  p.gebunden();
  p.grant();
  p.senke->wirft = true;
  // Both keys arrive in one buffer. The first makes the sink throw; had the second been processed
  // too, there would be two inject.fail lines.
  p.empfange({taste(true), taste(false)});
  EXPECT_EQ(p.log.letztes("inject.fail").at("err"), "injection refused");
  EXPECT_EQ(p.trennungen, std::vector<std::string>{"sink-failed"});
  EXPECT_EQ(p.enden, std::vector<Sitzungsende>{Endgrund::senkeGescheitert});
  EXPECT_EQ(p.log.anzahl("inject.fail"), 1u);
  // Ending while focused: the sink hears of it before the line that the connection is down.
  const auto namen = p.log.namen();
  const auto inaktiv = std::find(namen.begin(), namen.end(), "client.inactive");
  const auto unten = std::find(namen.begin(), namen.end(), "conn.down");
  ASSERT_NE(inaktiv, namen.end());
  EXPECT_LT(inaktiv, unten);
  EXPECT_EQ(p.senke->verloren, std::vector<std::string>{"disconnect"});
  EXPECT_TRUE(p.fokus->gestoppt);
}

// When the focus client reports the host as gone, the session has to close the connection itself.
// The log names the cause (hb-timeout), while the disconnect text and the end reason name the
// outcome.
TEST(ClientSitzung, MasterLossEndsTheSession) {
  Probe p;
  p.gebunden();
  p.fokus->masterWeg();
  EXPECT_EQ(p.log.letztes("link.teardown").at("reason"), "hb-timeout");
  EXPECT_EQ(p.trennungen, std::vector<std::string>{"master-timeout"});
  EXPECT_EQ(p.enden, std::vector<Sitzungsende>{Endgrund::masterVerloren});
  EXPECT_EQ(p.s->phase(), Phase::beendet);
}

// Follows one clipboard in both directions: host text is written locally, the change this causes
// is not sent back, and confidential or oversize content stays here. Each refusal has its own
// result in the log.
TEST(ClientSitzung, ClipboardTravelsBothWaysWithoutEchoAndNeverSendsConfidentialOrOversizeContent) {
  Probe p;
  p.gebunden(true);
  ASSERT_TRUE(p.ablage->istGemeldet(p.s.get()));
  // The host's heartbeat ack gives the host clock.
  p.empfange({Trelvani::toEventPacket(Trelvani::HeartbeatAckMessage{UUID::random(), UUID::random(), 5000})});
  // The clock has not moved since the acknowledgement, so the host time is exactly the 5000 it
  // carried.
  ASSERT_EQ(p.ablage->hostJetztMs(), 5000u);

  const std::string text = "Grüße vom Host";
  auto stuecke = Trelvani::ClipboardChunk::chunks(Bytes(text.begin(), text.end()),
                                                  Trelvani::ClipboardContentType::utf8PlainText, UUID::random());
  // The text is short enough for a single chunk, so the front one is the whole content. Its stamp
  // of 6000 lies ahead of the host clock's 5000, which the outgoing chunks are checked against
  // later.
  p.empfange({Trelvani::toEventPacket(stuecke->front(), 6000)});
  ASSERT_EQ(p.geraet->geschrieben, std::vector<std::string>{text});
  // The write completes separately from its request. Only the completion produces the "applied"
  // result, so it has to be triggered by hand.
  p.geraet->erledige();
  EXPECT_EQ(p.log.letztes("clip.rx").at("result"), "applied");

  using TrelvaniLeitung::LokaleAblage;
  // Writing to the clipboard makes the system report a change. Its text equals what just came from
  // the host, and sending it would bounce the content back.
  p.ablage->lokalGeaendert({LokaleAblage::Text{text}});
  EXPECT_EQ(p.log.letztes("clip.tx").at("result"), "echo-suppressed");
  p.ablage->lokalGeaendert({LokaleAblage::Vertraulich{}});
  EXPECT_EQ(p.log.letztes("clip.tx").at("result"), "skipped-concealed");
  // The limit is 256 * 1024 = 262144 bytes. One byte more is refused whole, not cut short; exactly
  // the limit is sent below.
  p.ablage->lokalGeaendert({LokaleAblage::Text{std::string(262145, 'x')}});
  EXPECT_EQ(p.log.letztes("clip.tx").at("result"), "too-large");
  EXPECT_EQ(p.log.letztes("clip.tx").at("bytes"), "262145");
  EXPECT_TRUE(p.gesendet().empty());

  p.ablage->lokalGeaendert({LokaleAblage::Text{std::string(262144, 'y')}});
  // Within a second of test time the full content is out: 262144 bytes in 64 chunks, 4096 bytes
  // each on average.
  p.t.advance(1s);
  const auto gesendet = p.gesendet();
  ASSERT_EQ(gesendet.size(), 64u);
  for (const auto& paket : gesendet) {
    EXPECT_EQ(paket.eventType, 0x30);
    EXPECT_EQ(paket.timestamp, 6000u);  // newest host time of the content exchanged
  }
  EXPECT_EQ(p.log.letztes("clip.tx").at("chunks"), "64");
  // Clipboard content must never show up in the log. The long run of y makes it easy to find, so
  // all fields of all recorded lines are searched for it.
  for (const auto& [name, felder] : p.log.alle()) {
    for (const auto& [k, v] : felder) EXPECT_EQ(v.find("yyyy"), std::string::npos) << name;
  }

  // Ending unregisters the session and resets the clipboard's rules.
  p.s->trenne(Endgrund::programmende);
  EXPECT_FALSE(p.ablage->istGemeldet(p.s.get()));
  EXPECT_FALSE(p.ablage->hostJetztMs());
}

}  // namespace
