/*
 * Drives a ClientFocusManager through grants, releases, refusals, heartbeats and stalls, and
 * compares what it reports with exact expected sequences. Test input goes in by calling the
 * manager's handle methods or by moving a manual clock. The callbacks installed by Rig turn the
 * results into short strings in one list, so the order of state changes, sent messages and
 * notifications is checked along with their content. Work may still be queued after a call, so a
 * test has to settle the rig, directly or through take() or advance(), before it reads the
 * recorded list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "Trelvani/Focus/ClientFocusManager.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"

using namespace Trelvani;
using namespace std::chrono_literals;

namespace {

// Looks the name up by the index of the message's active alternative, so the array must stay in
// the same order as the alternatives of FocusProtocolMessage. A reordered alternative gets the
// wrong name in the trace, and an added one without a name here reads past the end of the array.
const char* kindName(const FocusProtocolMessage& m) {
  static const char* const names[] = {"grantFocus", "focusAcquired", "releaseFocus", "releaseAck", "denyRelease",
                                      "denyFocus",  "heartbeat",     "heartbeatAck", "focusRevoked", "screenInfo"};
  return names[m.value.index()];
}

// The switch has no default, which lets a compiler warn about an enumerator that was forgotten. A
// value outside the enumerators ends up as "?".
const char* stateText(FocusState s) {
  switch (s) {
    case FocusState::inactive: return "inactive";
    case FocusState::active: return "active";
    case FocusState::transferring: return "transferring";
    case FocusState::releasing: return "releasing";
  }
  return "?";
}

// One client focus manager on a manual clock, with every callback recorded in
// the order the owner sees it.
struct Rig {
  // Declaration order matters from here on: the log needs the directory, the recorder needs the
  // log, and fm comes last so that the rig's reference to the manager goes first, while the queue,
  // the log and the vectors its callbacks write to still exist.
  TestSupport::TempDir dir;
  DiagLog log{dir.path()};
  TestSupport::Protokollrekorder protokoll{log};
  MainQueueTestDriver driver;
  // Raising this moves only the wall clock, which is how a test imitates a clock jump without
  // holding up the run loop. It is atomic so that the clock closure can read it independently of
  // the test's writes.
  std::atomic<double> wallShift{0};  // wall clock minus uptime, beyond 1.8e9 s
  const UUID self = UUID::random();
  const UUID masterId = UUID::random();
  // Read through the captured rig at each check, so a test can switch it on after the manager has
  // been built.
  bool claimAll = false;  // the self check claims every target
  std::vector<std::string> trace;
  // Unlike trace, this is not emptied by take(). at(0) on a filtered list is therefore the first
  // such message in the rig's whole life, and back() the latest.
  std::vector<FocusProtocolMessage> sent;
  std::shared_ptr<ClientFocusManager> fm;

  // The closures capture this rig by address, so it has to stay where it was constructed. Both
  // flags default to on; tests switch one off to see the behaviour without it.
  explicit Rig(bool linkHold = true, bool idleNetPacing = true) {
    ClientFocusManager::Environment env{
        .mainQueue = driver.queue,
        .isSelf = [this](const UUID& target, const UUID& deviceId, const std::string& host) {
          EXPECT_EQ(host, "buero-pc");
          // The 3 has no influence on whether the grant is accepted here; it comes back as "names"
          // in the log row for a grant meant for another machine.
          return ClientFocusManager::GrantTargetCheck{claimAll || target == deviceId, 3};
        },
        .cycleClock = [this] { return ClientCycleDeadline::Instant{mono(), 1.8e9 + mono() + wallShift.load()}; },
        .linkHold = linkHold,
        .log = &log};
    fm = ClientFocusManager::create(self, masterId, "buero-pc", ScreenLayout(masterId.text()), env, 5.0,
                                    idleNetPacing);
    fm->onSendMessage([this](const UUID& to, const FocusProtocolMessage& m) {
      // Checked on each send, so a message addressed to anyone but the master fails whichever test
      // caused it.
      EXPECT_EQ(to, masterId);
      sent.push_back(m);
      trace.push_back(std::string("send:") + kindName(m));
    });
    // Flattens the arguments into one comparable string. The edge appears as its number and the
    // stream drops trailing zeros, so left, 300.5, edge, 12.0 and display 7 become
    // "acquired:0,300.5,edge,12,7".
    fm->onFocusAcquired([this](Edge e, double y, FocusPlacement p, double over, std::uint32_t display) {
      std::ostringstream s;
      s << "acquired:" << static_cast<int>(e) << "," << y << "," << description(p) << "," << over << "," << display;
      trace.push_back(s.str());
    });
    fm->onFocusLost([this] { trace.push_back("lost"); });
    fm->onFocusError([this](const FocusError& e) { trace.push_back("error:" + e.errorDescription()); });
    fm->onMasterLost([this] { trace.push_back("masterLost"); });
    fm->onFocusStateChanged([this](FocusState s) { trace.push_back(std::string("state:") + stateText(s)); });
  }

  double mono() const { return std::chrono::duration<double>(driver.clock.now()).count(); }

  // Lets every queued block land and runs what it posted to the main queue.
  void settle() {
    // The results of the two queries are thrown away; they are made so that blocks queued before
    // them are done. Main-queue work can queue new blocks in turn, hence the repetition until a
    // pass finds nothing to run. Needs a live fm.
    do {
      (void)fm->hasFocus();
      (void)fm->tokenManager()->getAllActiveTokens();
    } while (driver.runUntilIdle() > 0);
  }
  // Moves the clock on, stopping at every timer on its due time.
  void advance(MainQueue::Duration d) {
    // The target is fixed before the loop because the clock moves inside it. With a 1 s timer,
    // advance(3s) stops at 1, 2 and 3 s and yields three heartbeats; setting the clock in a single
    // step would look like a blocked run loop instead.
    const auto target = driver.clock.now() + d;
    while (auto due = driver.queue.nextDue()) {
      if (*due > target) break;
      // A timer that is already overdue is run at the present time, so the clock is not set back
      // to its due time.
      if (*due > driver.clock.now()) driver.clock.set(*due);
      settle();
    }
    // Covers the stretch after the last due timer, or the whole duration if no timer was due.
    driver.clock.set(target);
    settle();
  }
  std::vector<std::string> take() {
    // Settling first makes sure the list holds everything caused so far. The exchange leaves it
    // empty, so the next comparison sees new events only.
    settle();
    return std::exchange(trace, {});
  }
  template <typename T>
  std::vector<T> sentOf() {
    // Copies the matching messages in sending order; the result is empty if none of that kind was
    // sent.
    std::vector<T> out;
    for (const auto& m : sent)
      if (auto p = m.as<T>()) out.push_back(*p);
    return out;
  }

  // Consumes the state report made by start(), so that the first take() of a test begins with the
  // test's own events.
  void started() {
    fm->start();
    EXPECT_EQ(take(), std::vector<std::string>{"state:inactive"});
  }
  // Only hands the grant over and does not settle. Its fixed values are the ones that show up in
  // the expected "acquired" strings.
  GrantFocusMessage grant(UUID token, Edge edge = Edge::left) {
    GrantFocusMessage g{self, token, edge, 300.5f, FocusPlacement::edge, 12.0f, 7, 1};
    fm->handleGrantFocus(g);
    return g;
  }
  // The sender's id and the connection it came over are separate inputs, because either of them
  // can mark a heartbeat as the master's.
  void masterHeartbeat(bool hasFocus, std::optional<std::uint16_t> intervalMs, bool viaMaster = true,
                       std::optional<UUID> from = std::nullopt) {
    fm->handleHeartbeat(HeartbeatMessage{from.value_or(masterId), hasFocus, std::nullopt, 1, intervalMs}, viaMaster);
  }
};

using Trace = std::vector<std::string>;

}  // namespace

TEST(ClientFocusManager, GrantThenReleaseAtAnEdgeThenAck) {
  Rig r;
  r.started();
  const UUID token = UUID::random();
  r.grant(token);
  // The order is part of the contract: the state is already active and the master informed by the
  // time the owner hears of the focus.
  EXPECT_EQ(r.take(), (Trace{"state:active", "send:focusAcquired", "acquired:0,300.5,edge,12,7"}));
  const auto acquired = r.sentOf<FocusAcquiredMessage>().at(0);
  EXPECT_EQ(acquired.deviceId, r.self);
  EXPECT_EQ(acquired.tokenId, token);
  // The timestamp is wall time in milliseconds, not uptime. One millisecond of tolerance absorbs
  // the rounding from floating-point seconds.
  EXPECT_NEAR(static_cast<double>(acquired.timestamp), (1.8e9 + r.mono()) * 1000, 1);
  EXPECT_TRUE(r.fm->hasFocus());
  EXPECT_EQ(r.fm->getCurrentFocusState(), FocusState::active);
  EXPECT_TRUE(r.fm->tokenManager()->validateToken(token, r.self).isValid());

  int willRelease = 0;
  r.fm->onWillReleaseAtEdge = [&] { ++willRelease; };
  r.fm->handleEdgeDetection(Edge::right, 200.25, 30.5);
  // The focus is given up locally without waiting for the master: "lost" and inactive follow the
  // send at once, and the acknowledgement later only clears up the token.
  EXPECT_EQ(r.take(), (Trace{"state:releasing", "send:releaseFocus", "lost", "state:inactive"}));
  EXPECT_EQ(willRelease, 1);
  const auto release = r.sentOf<ReleaseFocusMessage>().at(0);
  EXPECT_EQ(release.tokenId, token);
  EXPECT_EQ(release.edge, Edge::right);
  // 200.25 and 30.5 have exact float representations, so the narrowing from double in the message
  // allows an equality check.
  EXPECT_EQ(release.mouseY, 200.25f);
  EXPECT_EQ(release.placement, FocusPlacement::edge);
  EXPECT_EQ(release.overshootPx, 30.5f);
  EXPECT_FALSE(r.fm->hasFocus());
  EXPECT_EQ(r.fm->getCurrentToken(), token);  // kept until the outcome arrives

  r.fm->handleReleaseAck(ReleaseAckMessage{r.self, token, std::nullopt, 1});
  EXPECT_EQ(r.take(), Trace{});  // already inactive
  EXPECT_EQ(r.fm->getCurrentToken(), std::nullopt);
  EXPECT_EQ(r.fm->tokenManager()->validateToken(token), TokenValidationResult::Invalidated{});
}

TEST(ClientFocusManager, ReleaseRefusalsTeachWallsOnlyAtTheEndOfTheChain) {
  struct Case {
    DenyReason reason;
    FocusPlacement placement;
    bool wall;
    const char* acquired;
  };
  // Two things vary independently. The reason alone decides whether a wall is learned; the
  // placement reported back becomes "wall" only for a learned wall after an edge release, while a
  // center release stays "center".
  const Case cases[] = {
      {DenyReason::endOfChain, FocusPlacement::edge, true, "acquired:0,250,wall,0,0"},
      {DenyReason::noNeighbor, FocusPlacement::edge, false, "acquired:0,250,edge,0,0"},
      {DenyReason::endOfChain, FocusPlacement::center, true, "acquired:0,250,center,0,0"},
      {DenyReason::timeout, FocusPlacement::center, false, "acquired:0,250,center,0,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(description(c.reason)) + " / " + std::string(description(c.placement)));
    Rig r;
    r.started();
    const UUID token = UUID::random();
    r.grant(token);
    r.fm->releaseFocus(Edge::left, 250, c.placement);
    const auto release = r.take();
    // Grant and release were not taken separately, so this trace holds both and begins with the
    // grant's state change.
    ASSERT_EQ(release.at(0), "state:active");
    // A direct releaseFocus carries no overshoot, unlike a release that starts from edge
    // detection.
    EXPECT_EQ(r.sentOf<ReleaseFocusMessage>().at(0).overshootPx, 0.0f);

    int denied = 0;
    r.fm->onReleaseDenied = [&] { ++denied; };
    r.fm->handleDenyRelease(DenyReleaseMessage{r.self, token, c.reason, 1});
    // A refusal gives the focus back under the same token. The pointer returns at the edge and
    // height of the release, left and 250, with overshoot and display both 0 rather than the 12
    // and 7 of the grant.
    EXPECT_EQ(r.take(), (Trace{"state:active", c.acquired}));
    EXPECT_EQ(denied, 1);
    EXPECT_TRUE(r.fm->hasFocus());
    EXPECT_EQ(r.fm->getCurrentToken(), token);
    EXPECT_EQ(r.fm->learnedWalls(), c.wall ? std::set<Edge>{Edge::left} : std::set<Edge>{});

    // A learned wall is never released into; other edges still work.
    r.fm->handleEdgeDetection(Edge::left, 100, 5);
    EXPECT_EQ(r.take(), c.wall ? Trace{} : (Trace{"state:releasing", "send:releaseFocus", "lost", "state:inactive"}));
    if (c.wall) {
      // The same edge at the same height was ignored just before, so a release now shows that the
      // learned wall was the sole obstacle.
      r.fm->clearLearnedWalls("fleet");
      r.fm->handleEdgeDetection(Edge::left, 100, 5);
      EXPECT_EQ(r.take(), (Trace{"state:releasing", "send:releaseFocus", "lost", "state:inactive"}));
    }
  }
}

TEST(ClientFocusManager, StaleOrForeignOutcomesAreIgnored) {
  Rig r;
  r.started();
  const UUID token = UUID::random(), stale = UUID::random(), other = UUID::random();
  r.grant(token);
  r.take();
  // A refusal without an outstanding release does nothing.
  r.fm->handleDenyRelease(DenyReleaseMessage{r.self, token, DenyReason::endOfChain, 1});
  // From here a release is outstanding. Each of the following outcomes has a wrong token or a
  // wrong device, so accepting one would show up as a changed token, a wall or a trace entry.
  r.fm->releaseFocus(Edge::right, 10, FocusPlacement::edge);
  r.take();
  r.fm->handleReleaseAck(ReleaseAckMessage{r.self, stale, std::nullopt, 1});
  r.fm->handleReleaseAck(ReleaseAckMessage{other, token, std::nullopt, 1});
  r.fm->handleDenyRelease(DenyReleaseMessage{r.self, stale, DenyReason::endOfChain, 1});
  r.fm->handleDenyRelease(DenyReleaseMessage{other, token, DenyReason::endOfChain, 1});
  r.fm->handleDenyFocus(DenyFocusMessage{other, token, DenyReason::alreadyActive, 1});
  r.fm->handleFocusRevoked(FocusRevokedMessage{other, token, "x", 1});
  r.fm->handleHeartbeatAck(HeartbeatAckMessage{r.masterId, other, 1});
  EXPECT_EQ(r.take(), Trace{});
  EXPECT_EQ(r.fm->getCurrentToken(), token);
  EXPECT_EQ(r.fm->learnedWalls(), std::set<Edge>{});
  // Releasing without focus is an error and changes nothing.
  r.fm->releaseFocus(Edge::right, 10, FocusPlacement::edge);
  EXPECT_EQ(r.take(), Trace{"error:Invalid state: Cannot release: Client not active"});
  // Edge detection without focus does nothing at all.
  r.fm->handleEdgeDetection(Edge::left, 10, 10);
  EXPECT_EQ(r.take(), Trace{});
  // Counts over the whole test, so neither the failed release nor the edge detection above may
  // have sent a second message.
  EXPECT_EQ(r.sentOf<ReleaseFocusMessage>().size(), 1u);
}

TEST(ClientFocusManager, GrantsForOtherMachinesAndReplacedGrants) {
  Rig r;
  r.started();
  const UUID a = UUID::random(), b = UUID::random(), stranger = UUID::random();
  // Built by hand because grant() addresses this rig's own device. It is used twice: refused here,
  // and accepted below once the self check claims the target.
  GrantFocusMessage miss{stranger, a, Edge::left, 1, FocusPlacement::edge, 0, 0, 1};
  r.fm->handleGrantFocus(miss);
  EXPECT_EQ(r.take(), Trace{});
  EXPECT_FALSE(r.fm->hasFocus());
  const auto misses = r.protokoll.zeilen("focus.grantmiss");
  ASSERT_EQ(misses.size(), 1u);
  EXPECT_EQ(misses[0], (std::map<std::string, std::string>{
                           {"target", stranger.text()}, {"self", r.self.text()}, {"names", "3"}}));

  r.grant(a);
  r.take();
  r.grant(b, Edge::right);
  // A second grant replaces the first without a "lost" in between; the owner just sees another
  // acquisition, now at edge 1, right.
  EXPECT_EQ(r.take(), (Trace{"state:active", "send:focusAcquired", "acquired:1,300.5,edge,12,7"}));
  EXPECT_EQ(r.sentOf<FocusAcquiredMessage>().back().tokenId, b);
  EXPECT_EQ(r.fm->tokenManager()->validateToken(a), TokenValidationResult::Invalidated{});
  EXPECT_EQ(r.fm->tokenManager()->getCurrentToken(r.self), b);

  // Another name of this machine is claimed by the self check.
  r.claimAll = true;
  r.fm->handleGrantFocus(miss);
  EXPECT_EQ(r.take().at(0), "state:active");
  // Token a was invalidated when b replaced it, yet a new grant carrying it makes it current
  // again.
  EXPECT_EQ(r.fm->getCurrentToken(), a);
}

TEST(ClientFocusManager, FocusRefusalAndRevocation) {
  Rig r;
  r.started();
  const UUID token = UUID::random();
  r.fm->handleDenyFocus(DenyFocusMessage{r.self, token, DenyReason::alreadyActive, 1});
  // Without focus there is nothing to end, so the refusal yields an error but no state change.
  EXPECT_EQ(r.take(), Trace{"error:Invalid state: Focus grant denied: Client already has focus"});

  r.grant(token);
  r.take();
  // The token in the refusal is random and matches nothing, yet it ends the focus: a refused grant
  // is matched by device, not by token.
  r.fm->handleDenyFocus(DenyFocusMessage{r.self, UUID::random(), DenyReason::invalidToken, 1});
  EXPECT_EQ(r.take(), (Trace{"state:inactive", "error:Invalid state: Focus grant denied: Invalid or expired focus token"}));
  EXPECT_EQ(r.fm->getCurrentToken(), std::nullopt);
  EXPECT_EQ(r.fm->tokenManager()->validateToken(token), TokenValidationResult::Invalidated{});

  // A revocation forgets the walls and always notifies, even when inactive.
  r.grant(token);
  r.fm->releaseFocus(Edge::left, 5, FocusPlacement::edge);
  r.fm->handleDenyRelease(DenyReleaseMessage{r.self, token, DenyReason::endOfChain, 1});
  r.take();
  ASSERT_EQ(r.fm->learnedWalls(), std::set<Edge>{Edge::left});
  // The first pass revokes real focus, the second finds the client inactive, and both must report
  // the same three events. The token is random each time, so it plays no part in the match.
  for (int i = 0; i < 2; ++i) {
    r.fm->handleFocusRevoked(FocusRevokedMessage{r.self, UUID::random(), "user took over", 1});
    EXPECT_EQ(r.take(), (Trace{"state:inactive", "lost", "error:Invalid state: Focus revoked by Master: user took over"}));
  }
  EXPECT_FALSE(r.fm->hasFocus());
  EXPECT_EQ(r.fm->getCurrentToken(), std::nullopt);
  EXPECT_EQ(r.fm->learnedWalls(), std::set<Edge>{});
}

TEST(ClientFocusManager, VerticalEdgesCenterPlacementAndKeyboardSwitch) {
  Rig r;
  r.started();
  const UUID token = UUID::random();
  r.grant(token);
  r.take();
  // The overshoots are chosen to show that the log cuts off towards zero: 12.7 is written as 12
  // and -3.9 as -3, where rounding down would give -4.
  r.fm->handleEdgeDetection(Edge::top, 10, 12.7);
  r.fm->handleEdgeDetection(Edge::bottom, 10, -3.9);
  r.fm->releaseFocus(Edge::top, 10, FocusPlacement::edge);
  EXPECT_EQ(r.take(), Trace{});
  EXPECT_TRUE(r.fm->hasFocus());
  const auto ignored = r.protokoll.zeilen("focus.edge.ignored");
  // Three attempts, two rows: only the edge detections leave this entry, while the direct
  // releaseFocus at the top edge is dropped without one.
  ASSERT_EQ(ignored.size(), 2u);
  EXPECT_EQ(ignored[0], (std::map<std::string, std::string>{
                            {"edge", "top"}, {"why", "no-vertical-neighbors"}, {"overshoot", "12"}}));
  EXPECT_EQ(ignored[1].at("overshoot"), "-3");

  // The client's own layout has no entry for it: the release goes at height 0.
  int willRelease = 0;
  r.fm->onWillReleaseAtEdge = [&] { ++willRelease; };
  r.fm->requestKeyboardSwitch(Edge::right);
  EXPECT_EQ(r.take(), (Trace{"state:releasing", "send:releaseFocus", "lost", "state:inactive"}));
  EXPECT_EQ(willRelease, 0);  // not an edge placement
  const auto release = r.sentOf<ReleaseFocusMessage>().at(0);
  EXPECT_EQ(release.placement, FocusPlacement::center);
  EXPECT_EQ(release.mouseY, 0.0f);
  EXPECT_EQ(r.protokoll.zeilen("kbd.switch").at(0),
            (std::map<std::string, std::string>{{"dir", "right"}, {"from", "self"}, {"result", "release"}}));
}

TEST(ClientFocusManager, HeartbeatsKeepTheLinkAliveAndAreAnswered) {
  Rig r;
  r.started();
  const UUID token = UUID::random();
  r.grant(token);
  r.take();
  // Eight seconds are well beyond the 3 s of silence that are tolerated. Each second brings one
  // own heartbeat from the timer and one answer to the master, hence the two counts of 8.
  for (int second = 1; second <= 8; ++second) {
    r.advance(1s);
    r.masterHeartbeat(false, std::uint16_t{1000});
  }
  const auto trace = r.take();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "send:heartbeat"), 8);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "send:heartbeatAck"), 8);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "masterLost"), 0);
  const auto beat = r.sentOf<HeartbeatMessage>().back();
  EXPECT_EQ(beat.deviceId, r.self);
  EXPECT_TRUE(beat.hasFocus);
  EXPECT_EQ(beat.tokenId, token);
  EXPECT_EQ(beat.intervalMs, std::uint16_t{1000});
  const auto ack = r.sentOf<HeartbeatAckMessage>().back();
  EXPECT_EQ(ack.deviceId, r.self);
  EXPECT_EQ(ack.ackFor, r.masterId);
  // The master's heartbeats kept the token fresh well past its 5 s timeout.
  EXPECT_TRUE(r.fm->tokenManager()->validateToken(token, r.self).isValid());

  // Acknowledgements of the client's own heartbeats count as signs of life too.
  for (int second = 1; second <= 6; ++second) {
    r.advance(1s);
    r.fm->handleHeartbeatAck(HeartbeatAckMessage{r.masterId, r.self, 1});
  }
  EXPECT_TRUE(r.fm->hasFocus());
  EXPECT_TRUE(r.fm->tokenManager()->validateToken(token).isValid());
  EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), 0u);
}

TEST(ClientFocusManager, ASilentMasterIsDeclaredLostAndSafeModeHolds) {
  Rig r;
  r.started();
  r.advance(3s);  // cycles at 1, 2 and 3 s: a silence of exactly 3 s is not yet too long
  EXPECT_EQ(r.take(), (Trace{"send:heartbeat", "send:heartbeat", "send:heartbeat"}));
  r.advance(1s);
  // The cycle at 4 s still sends its heartbeat before it judges the silence, now 4 s and so above
  // 3. The client then takes the focus itself, without a grant, and reports the error before the
  // loss.
  EXPECT_EQ(r.take(), (Trace{"send:heartbeat", "state:active",
                             "error:Master heartbeat timeout - activating Safe Mode", "masterLost"}));
  EXPECT_TRUE(r.fm->hasFocus());
  EXPECT_EQ(r.fm->getCurrentFocusState(), FocusState::active);

  // In safe mode: no own heartbeats, no further loss check, but answers still go out.
  r.advance(5s);
  EXPECT_EQ(r.take(), Trace{});
  // Outside safe mode an interval of 5000 ms could slow an idle client down to 5 s. Here the
  // heartbeat is answered, but the pace stays at 1 s.
  r.masterHeartbeat(true, std::uint16_t{5000});
  EXPECT_EQ(r.take(), Trace{"send:heartbeatAck"});
  EXPECT_EQ(r.fm->currentHeartbeatInterval(), 1.0);  // frozen
  EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), 1u);

  r.fm->stop();
  // stop() ends the focus silently: neither "lost" nor a state change is reported, so an owner has
  // to query the state or act on its own call.
  EXPECT_EQ(r.take(), Trace{});
  EXPECT_FALSE(r.fm->hasFocus());
  EXPECT_EQ(r.fm->getCurrentFocusState(), FocusState::inactive);
  r.advance(10s);
  EXPECT_EQ(r.take(), Trace{});  // the timer is gone
  EXPECT_EQ(r.driver.queue.nextDue(), std::nullopt);
}

TEST(ClientFocusManager, IdlePacingSlowsDownAndAGrantSpeedsUpWithGrace) {
  Rig r;
  r.started();
  r.masterHeartbeat(true, std::uint16_t{5000});
  // The answer goes out first, then an extra heartbeat that tells the master the new interval at
  // once instead of at the next cycle.
  EXPECT_EQ(r.take(), (Trace{"send:heartbeatAck", "send:heartbeat"}));
  EXPECT_EQ(r.sentOf<HeartbeatMessage>().back().intervalMs, std::uint16_t{5000});
  EXPECT_EQ(r.fm->currentHeartbeatInterval(), 5.0);
  EXPECT_EQ(r.protokoll.zeilen("hb.pace").back(),
            (std::map<std::string, std::string>{{"ivMs", "5000"}, {"was", "1000"}, {"state", "clientInactive"}}));

  // The acknowledgements of the slow heartbeats keep the master alive.
  r.advance(4s);
  // The change of pace restarted the cycle, so the next heartbeat is due 5 s after it and not at
  // the old 1 s mark.
  EXPECT_EQ(r.take(), Trace{});
  r.advance(1s);
  EXPECT_EQ(r.take(), Trace{"send:heartbeat"});
  r.fm->handleHeartbeatAck(HeartbeatAckMessage{r.masterId, r.self, 1});

  // A grant: back to 1 s at once, with the old, longer deadline for a while.
  r.grant(UUID::random());
  EXPECT_EQ(r.take(), (Trace{"state:active", "send:focusAcquired", "send:heartbeat", "acquired:0,300.5,edge,12,7"}));
  EXPECT_TRUE(r.sentOf<HeartbeatMessage>().back().hasFocus);
  EXPECT_EQ(r.sentOf<HeartbeatMessage>().back().intervalMs, std::uint16_t{1000});
  EXPECT_EQ(r.protokoll.zeilen("hb.pace").back(),
            (std::map<std::string, std::string>{{"ivMs", "1000"}, {"was", "5000"}, {"state", "clientActive"}}));
  // The last sign of life was the acknowledgement just before the grant. Under the 3 s limit the
  // client would enter safe mode after 4 s; the grace period is there because the master may still
  // be sending at the slow pace.
  r.advance(12s);  // a silence of 12 s inside the 12.5 s grace period is tolerated
  EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), 0u);
  const auto quiet = r.take();
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "masterLost"), 0);
  // At 13 s the grace period is over and the silence exceeds the normal limit, so this cycle
  // declares the loss.
  r.advance(1s);  // after it, 3 s suffice
  EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), 1u);
  const auto lost = r.take();
  EXPECT_EQ(std::count(lost.begin(), lost.end(), "masterLost"), 1);
}

TEST(ClientFocusManager, PacingHintsCountOnlyFromTheMaster) {
  struct Case {
    const char* name;
    bool viaMaster;
    bool fromMasterId;
    std::optional<std::uint16_t> intervalMs;
    double interval;
  };
  // Either the master's connection or the master's id is enough for the interval to count. With
  // neither, or with no interval in the message, the pace stays at 1 s.
  const Case cases[] = {
      {"master connection with interval", true, false, 5000, 5.0},
      {"master's id on another path", false, true, 5000, 5.0},
      {"master without interval", true, false, std::nullopt, 1.0},
      {"another sender", false, false, 5000, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.started();
    r.masterHeartbeat(true, c.intervalMs, c.viaMaster, c.fromMasterId ? r.masterId : UUID::random());
    // Only the first entry is compared, because the rows that change the pace also send a
    // heartbeat of their own.
    EXPECT_EQ(r.take().at(0), "send:heartbeatAck");
    EXPECT_EQ(r.fm->currentHeartbeatInterval(), c.interval);
    // Every heartbeat is a sign of life: 2.5 s later the master is not missed.
    r.advance(2500ms);
    // The two stretches add up to 5 s. At the 1 s pace that would be too long a silence without
    // this heartbeat, even when it comes from another sender.
    r.masterHeartbeat(false, c.intervalMs, c.viaMaster, c.fromMasterId ? r.masterId : UUID::random());
    r.advance(2500ms);
    EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), 0u);
    const auto trace = r.take();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "masterLost"), 0);
  }
  // Idle pacing switched off keeps the fast interval.
  Rig off(true, /*idleNetPacing=*/false);
  off.started();
  off.masterHeartbeat(true, std::uint16_t{5000});
  EXPECT_EQ(off.fm->currentHeartbeatInterval(), 1.0);
}

TEST(ClientFocusManager, MasterTakingFocusBackEndsTheClientsFocus) {
  Rig r;
  r.started();
  const UUID token = UUID::random();
  r.grant(token);
  r.take();
  // A heartbeat saying the master has the focus contradicts the client's active state, and the
  // master wins. The focus is ended before the answer is sent.
  r.masterHeartbeat(true, std::nullopt);
  EXPECT_EQ(r.take(), (Trace{"state:inactive", "lost", "send:heartbeatAck"}));
  EXPECT_FALSE(r.fm->hasFocus());
  EXPECT_EQ(r.fm->getCurrentToken(), std::nullopt);
  EXPECT_EQ(r.fm->tokenManager()->validateToken(token), TokenValidationResult::Invalidated{});
}

TEST(ClientFocusManager, AnUnansweredReleaseKeepsTheFastPaceUntilItsLateAck) {
  Rig r;
  r.started();
  const UUID token = UUID::random();
  r.grant(token);
  r.fm->handleEdgeDetection(Edge::left, 50, 0);
  r.take();
  // The master now claims the focus and offers the slow pace, as in the idle case, but the
  // unanswered release still holds its token and blocks the change.
  for (int second = 1; second <= 10; ++second) {
    r.advance(1s);
    r.masterHeartbeat(true, std::uint16_t{5000});
  }
  r.take();
  EXPECT_EQ(r.fm->currentHeartbeatInterval(), 1.0);
  // Ten heartbeats in ten seconds prove the 1 s pace; at 5 s there would have been two.
  EXPECT_EQ(r.sentOf<HeartbeatMessage>().size(), 10u);
  EXPECT_FALSE(r.sentOf<HeartbeatMessage>().back().hasFocus);
  EXPECT_EQ(r.sentOf<HeartbeatMessage>().back().tokenId, token);
  EXPECT_EQ(r.fm->getCurrentToken(), token);

  // No notification; with the token gone the pace may slow down at once.
  r.fm->handleReleaseAck(ReleaseAckMessage{r.self, token, std::nullopt, 1});
  // No new master heartbeat arrives here, so the 5 s come from the interval announced earlier. The
  // extra heartbeat reports the changed pace and no longer carries a token.
  EXPECT_EQ(r.take(), Trace{"send:heartbeat"});
  EXPECT_EQ(r.sentOf<HeartbeatMessage>().back().tokenId, std::nullopt);
  EXPECT_EQ(r.fm->getCurrentToken(), std::nullopt);
  EXPECT_EQ(r.fm->currentHeartbeatInterval(), 5.0);
}

TEST(ClientFocusManager, SelfStallIsNotBlamedOnTheMaster) {
  struct Case {
    const char* name;
    bool linkHold;
    bool wallJump;  // only the wall clock jumps; the run loop is not held up
    bool safeModeInLateCycle;
    const char* clock;
    const char* gapMs;
    const char* lateMs;
  };
  // A null clock marks the row that expects no stall entry. The expected numbers follow from a
  // cycle at 1 s and the next due at 2 s: running at 5 s makes a gap of 4000 ms and a lateness of
  // 3000 ms.
  const Case cases[] = {
      {"run loop blocked, link hold on", true, false, false, "mono", "4000", "3000"},
      {"run loop blocked, link hold off", false, false, true, nullptr, nullptr, nullptr},
      {"wall clock jump", true, true, false, "wall", "4000", "3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.linkHold);
    r.started();
    r.advance(1s);  // the first cycle arms the deadline for 2 s
    r.masterHeartbeat(false, std::nullopt);
    r.take();
    if (c.wallJump) {
      // Uptime goes from 1 to 2 s, so the timer is punctual, but the wall moves on by 1 + 3 = 4 s.
      // The result is the same gap and lateness, attributed to the wall clock.
      r.wallShift = 3.0;
      r.advance(1s);
    } else {
      // Moves the clock directly rather than through advance(), which would stop at each due timer
      // and so hide the delay.
      r.driver.clock.advance(4s);  // the main thread was held up
      r.settle();
    }
    // With link hold off, the late cycle takes the 4 s of silence at face value and enters safe
    // mode right away.
    EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), c.safeModeInLateCycle ? 1u : 0u);
    const auto stalls = r.protokoll.zeilen("client.selfstall");
    if (c.clock) {
      ASSERT_EQ(stalls.size(), 1u);
      EXPECT_EQ(stalls[0], (std::map<std::string, std::string>{
                               {"gapMs", c.gapMs}, {"ivMs", "1000"}, {"lateMs", c.lateMs}, {"clock", c.clock}}));
      // The hold lasts one cycle only. The master has sent nothing since the heartbeat at 1 s, so
      // the silence now counts. In the wall clock row just 2 s of uptime have passed since then,
      // so the jump is included in it.
      r.advance(1s);  // the next cycle judges the silence normally
      EXPECT_EQ(r.protokoll.anzahl("safemode.enter"), 1u);
    } else {
      EXPECT_TRUE(stalls.empty());
    }
  }
}

TEST(ClientFocusManager, ADroppedManagerLeavesNoTimerBehind) {
  Rig r;
  r.started();
  r.grant(UUID::random());
  r.advance(2s);
  // Deliberately not settled, so that the manager is dropped while a grant may still be on its way
  // through the queues.
  r.fm->handleGrantFocus(GrantFocusMessage{r.self, UUID::random(), Edge::left, 0, FocusPlacement::edge, 0, 0, 1});
  r.fm.reset();  // queued work and posted callbacks find it gone
  // Runs the driver directly, since settle() and the rig's advance() call into fm, which is now
  // null.
  r.driver.runUntilIdle();
  // Whatever was recorded up to the drop does not matter; only events after it would be wrong.
  r.trace.clear();
  r.driver.advance(5s);
  EXPECT_EQ(r.trace, Trace{});
  EXPECT_EQ(r.driver.queue.nextDue(), std::nullopt);
}
