/*
 * Runs a ProbeHostSitzung, the host's side of a session, against a scripted client on a
 * hand-driven clock. The usual path is hello, then the client's screen info and heartbeat, which
 * make the session ready, then focus rounds: grant, acquired, input, release. The client's packets
 * go in through sende(), and what the session sent is fetched with pakete() and datagramme(),
 * which hand out only what came since the last call. Many tests therefore call them once just to
 * discard earlier traffic. Deadlines are reached by advancing the clock, with heartbeats in
 * between where the link must stay up.
 */
#include <gtest/gtest.h>

#include "SkriptClient.h"
#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/RoleHandoverMessages.h"

using namespace Trelvani;
using namespace ProbeTest;
using std::chrono::milliseconds;
using Phase = ProbeHostSitzung::Phase;

namespace {

// One focus round up to the client's focus-acquired; gives the token.
Trelvani::UUID bisAcquired(SkriptClient& c) {
  // Drops what came before, so that the one grant found below belongs to this round.
  c.pakete();
  c.sitzung->gibFokus();
  auto grants = c.pakete(TypeCode::grantFocus);
  EXPECT_EQ(grants.size(), 1u);
  const auto grant = toGrantFocusMessage(grants.at(0));
  // The token must be the grant's: with a foreign one the session records the message as
  // unexpected and the round stays unacquired.
  c.sende(toEventPacket(FocusAcquiredMessage{c.kennung(), grant.tokenId, c.wandMs()}));
  return grant.tokenId;
}

// Token and edge come from the caller, since a release may carry a token the session never
// granted, and the edge decides how the round is recorded.
void freigabe(SkriptClient& c, const Trelvani::UUID& token, Edge kante) {
  c.sende(toEventPacket(ReleaseFocusMessage{c.kennung(), token, kante, 400, FocusPlacement::edge, 2, c.wandMs()}));
}

}  // namespace

TEST(ProbeHostSitzung, HelloAsInitiatorAgreesOnTheCodeAndFramesBytesThatFollowIt) {
  SkriptClient c;
  // These bytes go out right behind the hello answer, in the same delivery. The session has to
  // hand what follows the hello to its packet framer; if it dropped the rest, the screen info
  // checked below would be missing.
  const Bytes danach = toEventPacket(ScreenInfoMessage{c.kennung(), 1280, 800, 1}).serialize();
  const auto ergebnis = c.hello(danach);
  ASSERT_TRUE(ergebnis && ergebnis->disposition.isAuthenticated());
  // The client saw a paired call with the UDP capability.
  ASSERT_TRUE(ergebnis->peer);
  EXPECT_TRUE(ergebnis->peer->capabilities.contains(HelloBodyV2::CapabilityFlags::pairedCall));
  EXPECT_FALSE(ergebnis->peer->capabilities.contains(HelloBodyV2::CapabilityFlags::pairingDial));
  EXPECT_TRUE(ergebnis->peer->capabilities.contains(HelloBodyV2::CapabilityFlags::udpAEAD));

  // The screen info alone does not make the session ready; it still waits for a heartbeat.
  EXPECT_EQ(c.sitzung->phase(), Phase::warteAufClient);
  ASSERT_EQ(c.codes.size(), 1u);
  // The code is computed a second time from the client's own configuration, so equality shows that
  // both ends would display the same one.
  EXPECT_EQ(c.codes[0], HelloV2Handshake(c.responder()).shortAuthenticationString());
  EXPECT_EQ(c.protokoll.feld("hello2.done", "caps"), "0x08");
  // The screen info that came with the hello answer was handled.
  ASSERT_TRUE(c.sitzung->clientBildschirm());
  EXPECT_EQ(c.sitzung->clientBildschirm()->breite, 1280);
  EXPECT_EQ(c.protokoll.anzahl("probe.namemismatch"), 0u);
}

// The name check ignores letter case, and of a long name it compares what a
// hello can hold: 64 characters.
TEST(ProbeHostSitzung, NameCheckIgnoresLetterCase) {
  // 300 characters, of which only the 64 p's count. A target of 64 P's and an x matches, as the x
  // is the 65th character; 63 p's and an x differ within the compared part.
  const std::string lang = std::string(64, 'p') + std::string(236, 'c');
  const struct {
    std::string name, ziel;
    bool abweichend;
  } faelle[] = {
      {"pc-TEST", SkriptClient::kName, false},
      {"Other", SkriptClient::kName, true},
      {lang, lang, false},
      {lang, std::string(64, 'P') + "x", false},
      {lang, std::string(63, 'p') + "x" + std::string(236, 'c'), true},
      {std::string(64, 'p'), lang, false},
  };
  for (const auto& f : faelle) {
    SkriptClient c(false, f.name, f.ziel);
    ASSERT_TRUE(c.hello());
    EXPECT_EQ(c.protokoll.anzahl("probe.namemismatch") > 0, f.abweichend) << f.name << " / " << f.ziel;
    const auto& u = c.sitzung->zahlen().unerwartet;
    // The deviation is only recorded, once per session; the hello itself succeeds, as asserted
    // above.
    EXPECT_EQ(std::count(u.begin(), u.end(), "name-im-hello-ungleich-bonjour"), f.abweichend ? 1 : 0);
  }
}

TEST(ProbeHostSitzung, HelloWithTheWrongBindingAbortsAndEndsOnce) {
  SkriptClient c;
  // The session ends itself here, so it also has to close the line: the close and the end notice
  // carry the same reason.
  c.hello({}, Bytes(32, 0x11));
  EXPECT_EQ(c.sitzung->phase(), Phase::beendet);
  ASSERT_EQ(c.enden.size(), 1u);
  EXPECT_EQ(c.enden[0].rfind("hello-", 0), 0u);
  EXPECT_EQ(c.getrennt, c.enden);
  EXPECT_EQ(c.protokoll.feld("conn.fail", "phase"), "hello");
  // Both ways of ending are tried again after the end. Neither may notify or log a second time.
  c.sitzung->trenne("später");
  c.sitzung->leitungBeendet("noch später");
  EXPECT_EQ(c.enden.size(), 1u);
  EXPECT_EQ(c.protokoll.anzahl("conn.fail"), 1u);
}

TEST(ProbeHostSitzung, EndLineNamesThePhaseAndALineClosedByItselfIsNotClosedAgain) {
  struct Fall {
    int schritte;  // 0: during hello, 1: after hello, 2: ready
    const char* zeile;
    const char* phase;
  };
  // The phase in the log tells how far the session got: "hello" until the hello is done, "bind"
  // until it is ready. After that the end counts as a lost connection instead of a failed one,
  // under another line name.
  for (const Fall& f : {Fall{0, "conn.fail", "hello"}, Fall{1, "conn.fail", "bind"}, Fall{2, "conn.down", nullptr}}) {
    SkriptClient c;
    if (f.schritte == 0) c.sitzung->starte();
    if (f.schritte == 1) {
      ASSERT_TRUE(c.hello());
    }
    if (f.schritte == 2) c.bereitmachen();
    c.sitzung->leitungBeendet("peer-closed");
    c.sitzung->trenne("again");
    EXPECT_EQ(c.enden, std::vector<std::string>{"peer-closed"});
    // The other side has closed the line already, so the session must not ask for a close, not
    // even on the trenne() that follows.
    EXPECT_TRUE(c.getrennt.empty());
    ASSERT_EQ(c.protokoll.anzahl(f.zeile), 1u);
    if (f.phase) {
      EXPECT_EQ(c.protokoll.feld(f.zeile, "phase"), f.phase);
    }
    EXPECT_EQ(c.protokoll.anzahl("conn.fail") + c.protokoll.anzahl("conn.down"), 1u);
  }
}

TEST(ProbeHostSitzung, ReadyAfterScreenInfoAndHeartbeatAnswersWithSettingsFleetAndAcks) {
  SkriptClient c;
  ASSERT_TRUE(c.hello());
  // Heartbeat first, screen info second: readiness needs both, in either order, and is reported
  // when the missing one arrives. The further heartbeat below must not report it again.
  c.lebenszeichen();
  EXPECT_EQ(c.bereit, 0);
  c.bildschirm(1280, 800);
  EXPECT_EQ(c.bereit, 1);
  EXPECT_EQ(c.sitzung->phase(), Phase::betrieb);
  c.lebenszeichen();
  EXPECT_EQ(c.bereit, 1);

  const auto pakete = c.pakete();
  std::vector<std::uint8_t> typen;
  for (const auto& p : pakete) typen.push_back(p.eventType);
  // Both heartbeats are acknowledged; the screen info gets settings and the fleet.
  EXPECT_EQ(std::count(typen.begin(), typen.end(), TypeCode::heartbeatAck), 2);
  for (const auto& p : pakete) {
    if (p.eventType == TypeCode::fleetSnapshot) {
      const auto fleet = toFleetSnapshotMessage(p);
      ASSERT_EQ(fleet.machines.size(), 2u);
      EXPECT_EQ(fleet.recipientDeviceId, c.sitzung->zielKennung());
      // The client is placed at x = 2560 and keeps the width of 1280 it sent in its screen info.
      EXPECT_EQ(fleet.machines[1].originX, 2560);
      EXPECT_EQ(fleet.machines[1].width, 1280);
      EXPECT_EQ(fleet.machines[1].displayName, SkriptClient::kName);
    }
    if (p.eventType == TypeCode::cueSettings) {
      const auto cue = toCueSettingsMessage(p);
      EXPECT_EQ(cue.cursorArrivalStyle, "irisRings");
      EXPECT_FALSE(cue.clipboardEnabled);
    }
  }
  // The loop checks only packets that came; without this line a fleet that was never sent would go
  // unnoticed.
  EXPECT_NE(std::find(typen.begin(), typen.end(), TypeCode::fleetSnapshot), typen.end());
}

TEST(ProbeHostSitzung, HeartbeatCountersDeadlinesAndIntervalChanges) {
  SkriptClient c;
  c.bereitmachen();
  c.driver.advance(milliseconds(40));
  // The second heartbeat after the one in bereitmachen(). Coming only 40 ms later, it counts as a
  // double, and its announced 5000 ms as a quiet interval.
  c.lebenszeichen(false, std::nullopt, 5000);
  EXPECT_EQ(c.sitzung->zahlen().lebenszeichen, 2);
  EXPECT_EQ(c.sitzung->zahlen().lebenszeichenDoppelt, 1);
  EXPECT_EQ(c.sitzung->zahlen().lebenszeichenRuhig, 1);
  EXPECT_EQ(c.protokoll.feld("host.clienthb", "ivMs"), "5000");

  // With 5 s announced the deadline is 12.5 s; it is reported once.
  c.driver.advance(milliseconds(12'400));
  EXPECT_TRUE(c.sitzung->zahlen().fristverletzungen.empty());
  // The deadline is two and a half times the announced interval: 2.5 * 5 s = 12.5 s. At 12.4 s
  // nothing is recorded. At 13.4 s the entry is there, and its age still begins with "12.",
  // because a tick noticed it soon after the deadline and not at the end of the advance.
  c.driver.advance(milliseconds(1'000));
  ASSERT_EQ(c.sitzung->zahlen().fristverletzungen.size(), 1u);
  EXPECT_EQ(c.sitzung->zahlen().fristverletzungen[0].rfind("lebenszeichen: alter=12.", 0), 0u);
  EXPECT_NE(c.sitzung->zahlen().fristverletzungen[0].find("s frist=12.5s"), std::string::npos);
  c.driver.advance(milliseconds(5'000));
  EXPECT_EQ(c.sitzung->zahlen().fristverletzungen.size(), 1u);

  // No interval reads as 1 s; the change is logged against 5000.
  c.lebenszeichen(false, std::nullopt, std::nullopt);
  EXPECT_EQ(c.protokoll.feld("host.clienthb", "was"), "5000");
  EXPECT_EQ(c.protokoll.feld("host.clienthb", "ivMs"), "1000");
  // Without trenntBeiFrist a missed deadline is only recorded, and the session goes on working.
  EXPECT_EQ(c.sitzung->phase(), Phase::betrieb);
}

TEST(ProbeHostSitzung, MissedHeartbeatDropsTheLinkWhenAskedTo) {
  SkriptClient c;
  c.bereitmachen();
  // With this flag the missed deadline ends the session instead of being recorded, which is why
  // the list of violations stays empty below. The log names the host as holder because no focus
  // was handed over.
  c.sitzung->trenntBeiFrist = true;
  c.driver.advance(milliseconds(3'300));
  EXPECT_EQ(c.enden, std::vector<std::string>{"hb-timeout"});
  EXPECT_EQ(c.getrennt, std::vector<std::string>{"hb-timeout"});
  EXPECT_EQ(c.protokoll.feld("host.linkdead", "holder"), "host");
  EXPECT_TRUE(c.sitzung->zahlen().fristverletzungen.empty());
}

TEST(ProbeHostSitzung, FullFocusRoundSendsMovesInputAndEndsOkAtTheLeftEdge) {
  SkriptClient c;
  c.bereitmachen();
  c.datagramme();
  c.pakete();
  c.sitzung->gibFokus();
  auto pakete = c.pakete();
  ASSERT_GE(pakete.size(), 2u);
  const auto grant = toGrantFocusMessage(pakete[0]);
  EXPECT_EQ(grant.targetDeviceId, c.sitzung->zielKennung());
  EXPECT_EQ(grant.edge, Edge::right);
  EXPECT_EQ(grant.mouseY, 300.0f);
  // Right behind the grant a heartbeat tells the client that the host no longer holds the focus,
  // and that from now on it will report every second.
  const auto hb = toHeartbeatMessage(pakete[1]);
  EXPECT_FALSE(hb.hasFocus);
  EXPECT_EQ(hb.intervalMs, 1000);

  c.driver.advance(milliseconds(100));
  c.sende(toEventPacket(FocusAcquiredMessage{c.kennung(), grant.tokenId, c.wandMs()}));
  EXPECT_TRUE(c.sitzung->clientHatFokus());
  EXPECT_EQ(c.sitzung->zahlen().erhaltenMs, std::vector<std::int64_t>{100});
  // The round moves the pointer every 20 ms, ten times by 30, and then sends its clicks and keys.
  // Eleven steps, 220 ms, cover both parts.
  c.driver.advance(milliseconds(20 * 11));
  int bewegungen = 0;
  for (const auto& [art, klar] : c.datagramme()) {
    if (art != UDPAEAD::Subtype::event) continue;
    const auto e = toInputEvent(EventPacket::deserialize(klar));
    ASSERT_TRUE(e.as<InputEvent::MouseMove>());
    EXPECT_EQ(e.as<InputEvent::MouseMove>()->x, 30);
    ++bewegungen;
  }
  EXPECT_EQ(bewegungen, 10);
  // Pointer moves travel as datagrams, the other input as packets. So the seven packets are
  // exactly the seven counted inputs, and the ten moves appear in neither number.
  EXPECT_EQ(c.pakete().size(), 7u);
  EXPECT_EQ(c.sitzung->zahlen().eingabenGesendet, 7);

  freigabe(c, grant.tokenId, Edge::left);
  const auto acks = c.pakete(TypeCode::releaseAck);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(toReleaseAckMessage(acks[0]).tokenId, grant.tokenId);
  EXPECT_EQ(c.wechselEnden, (std::vector<std::pair<bool, std::string>>{{true, "ok"}}));
  EXPECT_EQ(c.sitzung->zahlen().wechselFertig, 1);
  EXPECT_TRUE(c.sitzung->hostHatFokus());
}

// Plays each way a focus round can end and checks the reported result, the closing message and the
// recorded violations. Whatever the outcome, one end is reported and the focus is back with the
// host.
TEST(ProbeHostSitzung, RoundOutcomes) {
  enum class Weg { obereKante, keinAcquired, keinRelease, wand, zurueckgeholt, wandNichtGehalten };
  struct Fall {
    Weg weg;
    bool ok;
    std::string grund;
    std::string verletzung;  // short name of the violation, if any
  };
  const std::vector<Fall> faelle = {
      {Weg::obereKante, true, "ok-andere-kante", ""},
      {Weg::keinAcquired, false, "kein-acquired", "acquired"},
      {Weg::keinRelease, false, "kein-release", ""},
      {Weg::wand, true, "ok", ""},
      {Weg::zurueckgeholt, true, "ok-zurueckgeholt", ""},
      {Weg::wandNichtGehalten, false, "wand-nicht-gehalten", "wand"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.grund);
    SkriptClient c;
    c.bereitmachen();
    std::uint8_t erwartet = 0;  // the message that closes the round, if any
    switch (f.weg) {
      case Weg::obereKante:
        freigabe(c, bisAcquired(c), Edge::top);
        erwartet = TypeCode::releaseAck;
        break;
      case Weg::keinAcquired: {
        c.sitzung->gibFokus();
        const auto grant = toGrantFocusMessage(c.pakete(TypeCode::grantFocus).at(0));
        // A focus-acquired with another token must not complete the round. It is recorded as if no
        // grant were open, and the deadline for the real one keeps running.
        c.sende(toEventPacket(FocusAcquiredMessage{c.kennung(), Trelvani::UUID::random(), c.wandMs()}));  // wrong token
        EXPECT_EQ(c.sitzung->zahlen().unerwartet.back(), "0xF1-ohne-GRANT");
        // Heartbeats keep the link alive meanwhile.
        for (int i = 0; i < 3; ++i) {
          c.driver.advance(milliseconds(800));
          c.lebenszeichen();
        }
        const auto deny = c.pakete(TypeCode::denyFocus);
        ASSERT_EQ(deny.size(), 1u);
        EXPECT_EQ(toDenyFocusMessage(deny[0]).reason, DenyReason::timeout);
        EXPECT_EQ(toDenyFocusMessage(deny[0]).tokenId, grant.tokenId);
        break;
      }
      case Weg::keinRelease: {
        const Trelvani::UUID token = bisAcquired(c);
        for (int i = 0; i < 242; ++i) {
          c.driver.advance(milliseconds(10));
          // At i = 0, 50, 100, 150 and 200, so every 500 ms, with focus and token: the client is
          // in order and simply never releases. The session then takes the focus back without
          // recording a violation.
          if (i % 50 == 0) c.lebenszeichen(true, token);
        }
        EXPECT_EQ(c.wechselEnden.size(), 1u) << "revoked 2.42 s after the focus-acquired";
        erwartet = TypeCode::focusRevoked;
        break;
      }
      case Weg::wand:
      case Weg::wandNichtGehalten: {
        // Makes every round a wall: the release is denied as the end of the chain, and the client
        // has to keep the focus.
        c.sitzung->wandJedes = 1;
        const Trelvani::UUID token = bisAcquired(c);
        freigabe(c, token, Edge::left);
        const auto deny = c.pakete(TypeCode::denyRelease);
        ASSERT_EQ(deny.size(), 1u);
        EXPECT_EQ(toDenyReleaseMessage(deny[0]).reason, DenyReason::endOfChain);
        if (f.weg == Weg::wandNichtGehalten) {
          c.driver.advance(milliseconds(2'000));
          // This keeps the heartbeat deadline away but proves nothing about the wall, since the
          // token is missing. With 2.0 s before and 1.3 s after it, the wall's own deadline passes
          // and is the only violation.
          c.lebenszeichen(true, std::nullopt);  // focus, but not the round's token
          c.driver.advance(milliseconds(1'300));
          break;
        }
        // Focus together with the round's token shows that the client held on at the wall. Only
        // then does the session revoke the focus, and the heartbeat without focus further down
        // completes the round.
        c.lebenszeichen(true, token);
        const auto revoked = c.pakete(TypeCode::focusRevoked);
        ASSERT_EQ(revoked.size(), 1u);
        EXPECT_EQ(toFocusRevokedMessage(revoked[0]).reason, "Probe: Entzug nach Wand");
        c.lebenszeichen(false);
        EXPECT_EQ(c.sitzung->zahlen().wandFertig, 1);
        EXPECT_EQ(c.sitzung->zahlen().wechselFertig, 1);
        break;
      }
      case Weg::zurueckgeholt:
        bisAcquired(c);
        // The host takes the focus back unasked and sends the same acknowledgement a release would
        // get, so the client learns that the round is over.
        c.sitzung->holeFokusZurueck();
        erwartet = TypeCode::releaseAck;
        break;
    }
    EXPECT_EQ(c.wechselEnden, (std::vector<std::pair<bool, std::string>>{{f.ok, f.grund}}));
    if (erwartet) {
      EXPECT_EQ(c.pakete(erwartet).size(), 1u);
    }
    const auto& v = c.sitzung->zahlen().fristverletzungen;
    if (f.verletzung.empty()) {
      EXPECT_TRUE(v.empty());
    } else {
      ASSERT_EQ(v.size(), 1u);
      // rfind with position 0 finds the text only at the very start, so this is a prefix test.
      EXPECT_EQ(v[0].rfind(f.verletzung + ": ", 0), 0u);
    }
    EXPECT_TRUE(c.sitzung->hostHatFokus());
    // Scrolling is refused once the focus has returned, which shows that the old round no longer
    // lets input through.
    EXPECT_FALSE(c.sitzung->sendeRollen(0, 3));
  }
}

TEST(ProbeHostSitzung, WallEveryNthRoundCountsRoundsStarted) {
  SkriptClient c;
  c.bereitmachen();
  c.sitzung->wandJedes = 2;
  // Round 1 of 2 is acknowledged as usual; the second one meets the wall.
  freigabe(c, bisAcquired(c), Edge::left);
  EXPECT_EQ(c.pakete(TypeCode::releaseAck).size(), 1u);
  freigabe(c, bisAcquired(c), Edge::left);
  EXPECT_EQ(c.pakete(TypeCode::denyRelease).size(), 1u);
}

TEST(ProbeHostSitzung, ReleaseWithoutFocusIsDeniedAndCounted) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  const Trelvani::UUID fremd = Trelvani::UUID::random();
  freigabe(c, fremd, Edge::left);
  const auto deny = c.pakete(TypeCode::denyRelease);
  ASSERT_EQ(deny.size(), 1u);
  EXPECT_EQ(toDenyReleaseMessage(deny[0]).reason, DenyReason::invalidToken);
  // The denial carries the refused token back, so that the client can match it to its own request.
  EXPECT_EQ(toDenyReleaseMessage(deny[0]).tokenId, fremd);
  EXPECT_EQ(c.sitzung->zahlen().unerwartet.back(), "0xF2-ohne-Fokus");
}

TEST(ProbeHostSitzung, HoldingRoundWithoutKeysSendsNothingAfterTheFirstSteps) {
  SkriptClient c;
  c.bereitmachen();
  c.sitzung->fokusHalten = true;
  c.sitzung->haltenOhneTasten = true;
  const Trelvani::UUID token = bisAcquired(c);
  c.datagramme();
  // Ten steps of 20 ms make exactly the ten moves expected below. The heartbeat after them carries
  // the token and so renews the token's deadline.
  c.driver.advance(milliseconds(20 * 10));
  c.lebenszeichen(true, token);
  c.pakete();
  std::size_t moves = 0;
  for (const auto& d : c.datagramme()) moves += d.first == UDPAEAD::Subtype::event;
  EXPECT_EQ(moves, 10u);
  for (int i = 0; i < 4; ++i) {
    c.driver.advance(milliseconds(1'000));
    c.lebenszeichen(true, token);
  }
  for (const auto& d : c.datagramme()) EXPECT_NE(d.first, UDPAEAD::Subtype::event);
  EXPECT_EQ(c.sitzung->zahlen().eingabenGesendet, 0);
  EXPECT_EQ(c.protokoll.feld("probe.hold", "keys"), "0");
  EXPECT_TRUE(c.sitzung->clientHatFokus());
  EXPECT_TRUE(c.sitzung->zahlen().fristverletzungen.empty());
  // Heartbeats with focus but without the token do not refresh: after 5 s
  // the token deadline is recorded once.
  for (int i = 0; i < 5; ++i) {
    c.driver.advance(milliseconds(1'000));
    c.lebenszeichen(true, std::nullopt);
  }
  // The last heartbeat with the token is now exactly 5 s old, which is still within the deadline;
  // half a second later it is over.
  EXPECT_TRUE(c.sitzung->zahlen().fristverletzungen.empty());
  c.driver.advance(milliseconds(500));
  ASSERT_EQ(c.sitzung->zahlen().fristverletzungen.size(), 1u);
  EXPECT_EQ(c.sitzung->zahlen().fristverletzungen[0].rfind("token: ", 0), 0u);
}

TEST(ProbeHostSitzung, TokenDeadlineIsReportedOnceAndLeavesTheHeartbeatDeadlineArmed) {
  SkriptClient c;
  c.bereitmachen();
  c.sitzung->fokusHalten = true;
  c.sitzung->haltenOhneTasten = true;
  // Set although no token violation may drop the link: the flag acts on the heartbeat deadline
  // only, and the second half of the test relies on that.
  c.sitzung->trenntBeiFrist = true;
  bisAcquired(c);
  // A client that keeps its heartbeats coming with focus but never shows the
  // round's token: one token violation, however long it goes on.
  for (int i = 0; i < 10; ++i) {
    c.driver.advance(milliseconds(1'000));
    c.lebenszeichen(true, std::nullopt);
  }
  EXPECT_EQ(c.sitzung->zahlen().fristverletzungen,
            std::vector<std::string>{"token: kein Lebenszeichen mit Token seit 5 s"});
  EXPECT_TRUE(c.enden.empty());
  // Then its heartbeats stop: the heartbeat deadline still drops the link.
  c.driver.advance(milliseconds(3'500));
  EXPECT_EQ(c.enden, std::vector<std::string>{"hb-timeout"});
  EXPECT_EQ(c.protokoll.feld("host.linkdead", "holder"), "client");
}

TEST(ProbeHostSitzung, CommandsSendInputOnlyWhileTheClientHoldsFocus) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  // Without focus these calls must have no effect at all; input is neither sent nor kept for
  // later, as only the calls made after the grant show up below.
  c.sitzung->sendeKlick();
  c.sitzung->sendeTaste(13);
  EXPECT_TRUE(c.pakete().empty());
  bisAcquired(c);
  c.pakete();
  c.sitzung->sendeTaste(13);
  EXPECT_TRUE(c.sitzung->sendeRollen(40, -120));
  const auto pakete = c.pakete();
  // The key gives two packets, pressed and released, and the scroll is the third. The clock stands
  // still, so the round's own inputs cannot mix in.
  ASSERT_EQ(pakete.size(), 3u);
  const InputEvent taste = toInputEvent(pakete[0]);
  ASSERT_TRUE(taste.as<InputEvent::KeyDown>());
  EXPECT_EQ(taste.as<InputEvent::KeyDown>()->keyCode, 13);
  const InputEvent scroll = toInputEvent(pakete[2]);
  const auto* rollen = scroll.as<InputEvent::Scroll>();
  ASSERT_TRUE(rollen);
  EXPECT_EQ(rollen->deltaX, 40);
  EXPECT_EQ(rollen->deltaY, -120);
}

TEST(ProbeHostSitzung, SingleEventsReachTheClientOnlyWhileItHoldsFocus) {
  SkriptClient c;
  c.bereitmachen();
  // Calls each kind of single event once and returns the answer of the last, the move, which tells
  // whether the client holds the focus.
  const auto alle = [](ProbeHostSitzung& s) {
    s.sendeKlick(MouseButton::right, 2);
    s.sendeTastenschritt(126, true, 4);
    s.sendeTastenschritt(126, false, 4);
    s.sendeModifier(8);
    return s.bewege(-3000, 7);
  };
  c.pakete();
  c.datagramme();
  EXPECT_FALSE(alle(*c.sitzung));
  EXPECT_TRUE(c.pakete().empty());
  EXPECT_TRUE(c.datagramme().empty());

  // Holding keeps the round from being revoked, and without keys it sends nothing more after its
  // ten moves. Both are needed for the lists below to contain only the events asked for.
  c.sitzung->fokusHalten = true;
  c.sitzung->haltenOhneTasten = true;
  bisAcquired(c);
  c.driver.advance(milliseconds(20 * 12));  // past the round's own first steps
  c.pakete();
  c.datagramme();
  EXPECT_TRUE(alle(*c.sitzung));
  std::vector<InputEvent> ereignisse;
  for (const auto& p : c.pakete()) ereignisse.push_back(toInputEvent(p));
  // Two clicks become two pairs of down and up; each key step and the modifier become one packet,
  // seven in all. The flags 4 and 8 arrive as option and command. The times can be compared
  // exactly because the clock does not move in between.
  const InputEvent::Value erwartet[] = {
      InputEvent::MouseDown{MouseButton::right, 0, 0, c.wandMs()},
      InputEvent::MouseUp{MouseButton::right, 0, 0, c.wandMs()},
      InputEvent::MouseDown{MouseButton::right, 0, 0, c.wandMs()},
      InputEvent::MouseUp{MouseButton::right, 0, 0, c.wandMs()},
      InputEvent::KeyDown{126, EventFlags::option, std::nullopt, c.wandMs()},
      InputEvent::KeyUp{126, EventFlags::option, std::nullopt, c.wandMs()},
      InputEvent::FlagsChanged{EventFlags::command, c.wandMs()},
  };
  ASSERT_EQ(ereignisse.size(), std::size(erwartet));
  for (std::size_t i = 0; i < ereignisse.size(); ++i) EXPECT_EQ(ereignisse[i].value, erwartet[i]) << i;
  std::vector<InputEvent::Value> zuege;
  for (const auto& [art, klar] : c.datagramme())
    if (art == UDPAEAD::Subtype::event) zuege.push_back(toInputEvent(EventPacket::deserialize(klar)).value);
  // The move comes by datagram, as one event with the full distance and not cut into steps.
  const std::vector<InputEvent::Value> einZug = {InputEvent::MouseMove{-3000, 7, c.wandMs()}};
  EXPECT_EQ(zuege, einZug);
}

TEST(ProbeHostSitzung, OwnHeartbeatFollowsWhoHoldsTheFocus) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  // The host holds the focus and the client is fresh: one about every 29.75 s.
  for (int i = 0; i < 40; ++i) {
    c.driver.advance(milliseconds(1'000));
    c.lebenszeichen();
  }
  const auto eigene = c.pakete(TypeCode::heartbeat);
  // 40 s hold one interval of 29.75 s for certain; a second heartbeat depends on when the last one
  // went out before the count began.
  ASSERT_GE(eigene.size(), 1u);
  ASSERT_LE(eigene.size(), 2u);
  EXPECT_EQ(toHeartbeatMessage(eigene[0]).intervalMs, 30000);
  EXPECT_TRUE(toHeartbeatMessage(eigene[0]).hasFocus);
  // While the client holds the focus: about once a second.
  const Trelvani::UUID token = bisAcquired(c);
  c.sitzung->fokusHalten = true;
  c.sitzung->haltenOhneTasten = true;
  for (int i = 0; i < 5; ++i) {
    c.driver.advance(milliseconds(1'000));
    c.lebenszeichen(true, token);
  }
  const auto aktiv = c.pakete(TypeCode::heartbeat);
  // Four instead of five, since the first second may already be partly used up when counting
  // begins.
  EXPECT_GE(aktiv.size(), 4u);
  for (const auto& p : aktiv) EXPECT_EQ(toHeartbeatMessage(p).intervalMs, 1000);
}

TEST(ProbeHostSitzung, ClientMessagesThatAHostDoesNotExpectAreRecorded) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  c.sende(EventPacket{TypeCode::fleetSnapshot, 1, {'{', '}'}});
  c.sende(EventPacket{TypeCode::heartbeatAck, 1, {}});
  c.sende(EventPacket{TypeCode::ruckelReport, 1, {'{', '}'}});
  c.sende(toEventPacket(RoleHandoverRequestMessage{"PC", 5}));
  c.sende(toEventPacket(HeartbeatMessage{Trelvani::UUID::random(), false, std::nullopt, 1, 1000}));
  const auto& z = c.sitzung->zahlen();
  // Only the fleet snapshot and the report land here. The acknowledgement is counted on its own,
  // the role request gets an answer, and the heartbeat with a foreign device id is counted and
  // logged as a mismatch.
  EXPECT_EQ(z.unerwartet, (std::vector<std::string>{"typ-0x40", "typ-0x90"}));
  EXPECT_EQ(z.bestaetigungen, 1);
  EXPECT_EQ(z.kennungFalsch, 1);
  EXPECT_EQ(c.protokoll.feld("probe.idmismatch", "in"), "0xF6");
  const auto abweisung = c.pakete(TypeCode::roleHandoverRefusal);
  ASSERT_EQ(abweisung.size(), 1u);
  EXPECT_EQ(toRoleHandoverRefusalMessage(abweisung[0]).reason, "probe-host: ein Linux-Rechner kann nicht steuern");
}

TEST(ProbeHostSitzung, ReceivedClipboardIsReassembledWithChecksumAndClockLead) {
  SkriptClient c(true);
  ASSERT_TRUE(c.hello());
  const std::string text(5000, 'x');
  const auto stuecke = ClipboardChunk::chunks(Bytes(text.begin(), text.end()), ClipboardContentType::utf8PlainText,
                                              Trelvani::UUID::random());
  // The chunks are stamped 1500 ms behind the host's clock, so the measured lead comes out
  // negative: -1500.
  for (const auto& s : *stuecke) c.sende(toEventPacket(s, c.wandMs() - 1500));
  // Three bytes are too few for a chunk. This must only add a "decode-failed" line and leave the
  // text received before untouched.
  c.sende(EventPacket{TypeCode::clipboardChunk, 1, {1, 2, 3}});
  ASSERT_EQ(c.sitzung->ablageEmpfangen().size(), 1u);
  const auto& e = c.sitzung->ablageEmpfangen()[0];
  EXPECT_EQ(e.bytes, 5000);
  EXPECT_EQ(e.pruefsumme, ProbeHostSitzung::pruefsumme(Bytes(text.begin(), text.end())));
  EXPECT_EQ(e.vorausMs, -1500);
  // The pairing is still open: every chunk also says so.
  EXPECT_EQ(c.protokoll.anzahl("clip.rx"), 2u + 1u + 1u);
  EXPECT_EQ(c.protokoll.zeilen("clip.rx")[2].at("chunks"), "2");
  EXPECT_EQ(c.protokoll.feld("clip.rx", "result"), "decode-failed");
}

TEST(ProbeHostSitzung, ChecksumIsFnv1a) {
  // Empty input leaves the start value of 64-bit FNV-1a unchanged. The single byte then fixes the
  // order of the steps, first xor and then multiply; the other order would be FNV-1 and give
  // another value.
  EXPECT_EQ(ProbeHostSitzung::pruefsumme({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(ProbeHostSitzung::pruefsumme(Bytes{'a'}), 0xaf63dc4c8601ec8cull);
}

TEST(ProbeHostSitzung, SendingClipboardIsPacedAndRefusedWhereItMustBe) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  EXPECT_FALSE(c.sitzung->sendeAblage("hallo"));
  EXPECT_EQ(c.protokoll.feld("clip.skip", "why"), "not-announced");
  // The second argument skips the question whether the client announced clipboard support, so this
  // call gets as far as the check for empty text. Neither refusal may count as sent.
  EXPECT_FALSE(c.sitzung->sendeAblage("", true));
  EXPECT_EQ(c.protokoll.feld("clip.tx", "result"), "skipped-empty");
  EXPECT_TRUE(c.pakete(TypeCode::clipboardChunk).empty());
  EXPECT_EQ(c.sitzung->ablageGesendet(), 0);

  KeyboardInfoMessage kbd;
  kbd.deviceId = c.kennung();
  kbd.layoutSourceID = "de";
  kbd.supportsClipboard = true;
  c.sende(toEventPacket(kbd).value());
  EXPECT_EQ(c.protokoll.feld("kbd.layout.rx", "before"), "-");
  // 9000 bytes make three chunks. The first goes out at once, none follows within 7 ms, and by 16
  // ms both others are out, which fits a spacing of 8 ms. All carry the given time, 777, and not
  // the time at which they were sent.
  EXPECT_TRUE(c.sitzung->sendeAblage(std::string(9000, 'z'), false, 777));
  EXPECT_EQ(c.pakete(TypeCode::clipboardChunk).size(), 1u);
  c.driver.advance(milliseconds(7));
  EXPECT_TRUE(c.pakete(TypeCode::clipboardChunk).empty());
  c.driver.advance(milliseconds(9));
  const auto rest = c.pakete(TypeCode::clipboardChunk);
  ASSERT_EQ(rest.size(), 2u);
  for (const auto& p : rest) EXPECT_EQ(p.timestamp, 777u);
  EXPECT_EQ(c.protokoll.feld("clip.tx", "chunks"), "3");
  EXPECT_EQ(c.sitzung->ablageGesendet(), 1);
}

TEST(ProbeHostSitzung, PairingWaitsForTheHostsConfirmationWhenAsked) {
  SkriptClient c(true);
  // Without this the host confirms by itself; here the pairing has to stay open until
  // bestaetigeKopplung().
  c.sitzung->bestaetigtVonSelbst = false;
  ASSERT_TRUE(c.hello());
  KeyboardInfoMessage kbd;
  kbd.layoutSourceID = "us";
  c.sende(toEventPacket(kbd).value());
  EXPECT_EQ(c.protokoll.feld("kbd.layout.rx", "before"), "screeninfo");
  EXPECT_EQ(c.protokoll.feld("kbd.layout.rx", "pairing"), "open");
  c.lebenszeichen();
  c.bildschirm();
  c.bildschirm();
  // The client's heartbeat and screen info count as its confirmation. The second screen info must
  // not log it again.
  EXPECT_EQ(c.protokoll.anzahl("pair.confirm"), 1u);
  EXPECT_EQ(c.protokoll.feld("pair.confirm", "side"), "there");
  EXPECT_TRUE(c.sitzung->kopplungOffen());
  EXPECT_TRUE(c.pakete(TypeCode::fleetSnapshot).empty());
  // Forcing skips the announcement check but not the pairing: no clipboard text leaves while the
  // client is unconfirmed.
  EXPECT_FALSE(c.sitzung->sendeAblage("x", true));
  EXPECT_EQ(c.protokoll.feld("clip.skip", "why"), "unverified");

  // The client sends nothing new after this call. What it sent before must have been kept, so that
  // the confirmation alone brings the fleet and the readiness.
  c.sitzung->bestaetigeKopplung();
  EXPECT_FALSE(c.sitzung->kopplungOffen());
  EXPECT_EQ(c.protokoll.feld("pair.confirm", "how"), "probe-later");
  EXPECT_EQ(c.protokoll.feld("pair.trusted", "pin"), "cccccccccccccccc");
  EXPECT_EQ(c.pakete(TypeCode::fleetSnapshot).size(), 1u);
  EXPECT_EQ(c.bereit, 1);
}

TEST(ProbeHostSitzung, EchoProbeRoundTripsPortsAndEndpointTimeout) {
  SkriptClient c;
  c.bereitmachen();
  EXPECT_EQ(c.protokoll.feld("udp.aead.keys", "dir"), "c2s");
  // The first tick after the hello sent echo 1.
  c.driver.advance(milliseconds(250));
  auto d = c.datagramme();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].first, UDPAEAD::Subtype::echoRequest);
  EXPECT_EQ(d[0].second[4], 1);
  const auto t0 = c.wandUs();
  // Answer it by hand: t1 = t2, received 500 µs after "now".
  {
    // The request left at t0, both client times are t0 and the answer arrives at t0 + 500, so the
    // measured round trip is 500 us.
    auto antwort = UDPEchoWire::response(d[0].second, t0, [t0] { return t0; });
    c.sitzung->empfangeUDP(c.versiegle(UDPAEAD::Subtype::echoResponse, *antwort), adresse(47266), t0 + 500);
  }
  // A reference, so the checks further down see the counters as they stand then.
  const auto& z = c.sitzung->zahlen();
  EXPECT_EQ(z.echoBeantwortet, 1);
  EXPECT_EQ(z.laufzeitenUs, std::vector<std::int64_t>{500});
  EXPECT_EQ(c.protokoll.anzahl("udp.echo.rx"), 1u);
  EXPECT_EQ(c.protokoll.feld("udp.echo.rx", "portOk"), "1");

  // Without pointer traffic the next request is due 3 s later.
  c.driver.advance(milliseconds(2'500));
  c.lebenszeichen();
  EXPECT_TRUE(c.datagramme().empty());
  c.driver.advance(milliseconds(500));
  c.lebenszeichen();
  EXPECT_EQ(c.beantworteEchos(47266), 1);
  EXPECT_EQ(c.protokoll.anzahl("udp.echo.rx"), 1u) << "an answer from the right port after the first logs nothing";
  c.driver.advance(milliseconds(3'000));
  c.lebenszeichen();
  // The answer verifies but comes from another port than before. It still counts, the deviation is
  // logged, and the session sends to 50000 from here on.
  EXPECT_EQ(c.beantworteEchos(50000), 1);
  EXPECT_EQ(z.echoFalscherPort, 1);
  EXPECT_EQ(c.protokoll.feld("udp.echo.rx", "portOk"), "0");
  EXPECT_EQ(c.udpZiele.back(), std::optional<std::uint16_t>(50000));

  // A datagram the client sealed as an echo request is unexpected; garbage is dropped.
  c.sitzung->empfangeUDP(c.versiegle(UDPAEAD::Subtype::echoRequest, UDPEchoWire::request(9, 1)), adresse(47266), 0);
  c.sitzung->empfangeUDP(Bytes(40, 0x01), adresse(47266), 0);
  EXPECT_EQ(z.unerwartet.back(), "udp-art-2");
  EXPECT_EQ(z.udpVerworfen, 1);

  // Eleven seconds without an answer give the endpoint up once.
  for (int i = 0; i < 11; ++i) {
    // The heartbeats keep the session itself alive, so that only the silence on the datagram path
    // has an effect: the target is cleared, once.
    c.driver.advance(milliseconds(1'000));
    c.lebenszeichen();
  }
  EXPECT_EQ(c.protokoll.anzahl("udp.endpoint.reset"), 1u);
  EXPECT_EQ(c.udpZiele.back(), std::nullopt);
  c.datagramme();
}

TEST(ProbeHostSitzung, EchoesComeOnceASecondWhileThePointerMoves) {
  SkriptClient c;
  c.bereitmachen();
  const Trelvani::UUID token = bisAcquired(c);
  // Without holding, the round would be revoked within about 2.4 s, as the round outcomes show,
  // and the pointer traffic would end before the 4 s are over.
  c.sitzung->fokusHalten = true;
  // Pointer moves went out: echoes once a second.
  int echos = 0;
  for (int i = 0; i < 16; ++i) {
    c.driver.advance(milliseconds(250));
    if (i % 4 == 0) c.lebenszeichen(true, token);
    for (const auto& d : c.datagramme()) echos += d.first == UDPAEAD::Subtype::echoRequest;
  }
  // 4 s at one echo a second give four; a fifth is possible, depending on when the previous one
  // was sent.
  EXPECT_GE(echos, 4);
  EXPECT_LE(echos, 5);
}

TEST(ProbeHostSitzung, MutedSessionSendsNothingButStillCounts) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  c.datagramme();
  c.sitzung->setzeStumm(true);
  // Muting twice must log only the change, hence one line.
  c.sitzung->setzeStumm(true);
  EXPECT_EQ(c.protokoll.anzahl("probe.mute"), 1u);
  EXPECT_TRUE(c.sitzung->stumm());
  c.lebenszeichen();
  c.driver.advance(milliseconds(5'000));
  EXPECT_TRUE(c.pakete().empty());
  EXPECT_TRUE(c.datagramme().empty());
  // The heartbeat from bereitmachen() and the one sent while muted: receiving goes on, only the
  // answers are held back.
  EXPECT_EQ(c.sitzung->zahlen().lebenszeichen, 2);
  EXPECT_TRUE(c.sitzung->zahlen().fristverletzungen.empty()) << "the tick does nothing while muted";
  c.sitzung->setzeStumm(false);
  EXPECT_FALSE(c.sitzung->stumm());
  EXPECT_EQ(c.protokoll.feld("probe.mute", "on"), "0");
}

TEST(ProbeHostSitzung, MessagesToReadOverAndStrayBytes) {
  SkriptClient c;
  c.bereitmachen();
  c.pakete();
  c.sitzung->sendeUeberlesbares();
  c.sende(toEventPacket(HeartbeatMessage{c.kennung(), false, std::nullopt, 1, 1000}));
  // The client's own framer must step over the four stray bytes.
  c.sitzung->setzeStumm(true);
  c.sitzung->sendeUeberlesbares();  // muted: only the stray bytes
  c.sitzung->setzeStumm(false);
  // A whole packet has to follow the stray bytes: its acknowledgement shows that the client's
  // framer found its way back. The muting must end first, or no acknowledgement would be sent.
  c.lebenszeichen();
  std::vector<std::uint8_t> typen;
  for (const auto& p : c.pakete()) typen.push_back(p.eventType);
  // The four messages to read over come first, in the order sent, followed by the two
  // acknowledgements. The muted call adds no message in between.
  EXPECT_EQ(typen, (std::vector<std::uint8_t>{TypeCode::roleHandover, TypeCode::fleetWake, 0x4E, TypeCode::switchCue,
                                             TypeCode::heartbeatAck, TypeCode::heartbeatAck}));
  EXPECT_GE(c.framerResyncs(), 1u);
}
