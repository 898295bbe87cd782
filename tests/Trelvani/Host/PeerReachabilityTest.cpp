// The reachability table, its observations and the German status texts.
#include <gtest/gtest.h>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Host/Network/PeerReachability.h"

using namespace Trelvani;

namespace {

using S = PeerReachability;
using O = PeerObservation;
// Builds test times as second offsets from a fixed date, so the numbers in the tests are plain
// distances in seconds. The offset is a double, which lets a test stand just short of a limit, as
// 14.9 does before 15.
Date at(double s) { return addingSeconds(Date{} + std::chrono::seconds(1'000'000), s); }

// Each row pairs an observation with its reason text and with two separate proofs: that the peer
// is there, and that the address carries. The last row is the one where they differ, since a
// refused connection shows a peer but not a working address.
TEST(PeerReachability, ObservationWhyAndClassification) {
  struct Row { O o; const char* why; bool present, carries; };
  const Row rows[] = {{O::linkDown("eof"), "down-eof", false, false},
                      {O::handshakeFailed("tls"), "handshake-tls", true, true},
                      {O::notTrusted("pin"), "nottrusted-pin", true, true},
                      {O::versionMismatch(true), "version-peer", true, true},
                      {O::versionMismatch(false), "version-self", true, true},
                      {O::noRoute("x"), "noroute-x", false, false},
                      {O::announcementDead("y"), "anndead-y", false, false},
                      {O::discovered(), "bonjour", false, false},
                      {O::linkUp(), "linkup", true, true},
                      {O::refused(), "refused", true, false}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.o.why(), r.why);
    EXPECT_EQ(r.o.provesPeerPresent(), r.present) << r.why;
    EXPECT_EQ(r.o.provesAddressCarries(), r.carries) << r.why;
  }
  // forOverrun turns an expired deadline into an observation. At "tls" it is a failed handshake.
  // At "tcp" the first flag being true gives no observation at all, and otherwise the second flag
  // decides between noRoute and announcementDead, with the reason built by the rule itself.
  EXPECT_EQ(O::forOverrun("tls", true, true), O::handshakeFailed("tls"));
  EXPECT_EQ(O::forOverrun("tcp", true, false), std::nullopt);
  EXPECT_EQ(O::forOverrun("tcp", false, true), O::noRoute("frist-tcp"));
  EXPECT_EQ(O::forOverrun("tcp", false, false), O::announcementDead("frist-service"));
  // Having no earlier observation arms the grace period and a repeated linkUp does not. Two
  // noRoute values with different details do arm it, so comparing only the kind of observation
  // would break this.
  EXPECT_TRUE(O::shouldArmGrace(std::nullopt, O::linkUp()));
  EXPECT_FALSE(O::shouldArmGrace(O::linkUp(), O::linkUp()));
  EXPECT_TRUE(O::shouldArmGrace(O::noRoute("a"), O::noRoute("b")));
  EXPECT_EQ(peerReachabilityFromRaw("noAnswer"), S::noAnswer);
  // Raw names are matched with their exact case; a near miss gives no value and does not fall back
  // to a default state.
  EXPECT_FALSE(peerReachabilityFromRaw("noanswer"));
  EXPECT_TRUE(isUsableTarget(S::connected));
  EXPECT_FALSE(isUsableTarget(S::stale));
}

TEST(PeerReachability, ApplyFoldsObservations) {
  PeerReachabilityTable table;
  // A lost link for a peer not seen before creates an entry but tells nothing about it: the state
  // is unknown and the reason is "neu", not "down-x".
  table.apply(O::linkDown("x"), "a", at(0));
  EXPECT_EQ(table.entries().at("a"), (PeerReachabilityTable::Entry{S::unknown, "neu", at(0)}));

  // Both failures lead to the same state, so since stays at the first one, at(1), while the reason
  // and lastReached follow the newer one. Moving since on each repeat would lose how long the
  // state has lasted.
  table.apply(O::handshakeFailed("tcp"), "b", at(1));
  table.apply(O::handshakeFailed("tls"), "b", at(2));
  EXPECT_EQ(table.entries().at("b").since, at(1));
  EXPECT_EQ(table.why("b"), "handshake-tls");
  EXPECT_EQ(table.entries().at("b").lastReached, at(2));

  // A dead announcement does not override a live link, so "c" stays connected. The same
  // observation makes "a" unreachable, because that entry was merely unknown.
  table.apply(O::linkUp(), "c", at(0));
  table.apply(O::announcementDead("z"), "c", at(1));
  EXPECT_EQ(table.state("c", at(1)), S::connected);
  table.apply(O::announcementDead("z"), "a", at(1));
  EXPECT_EQ(table.state("a", at(1)), S::unreachable);
  // Losing the link takes "c" back to unknown, not to unreachable. Neither this nor the noRoute
  // after it proves the peer present, so lastReached keeps the time of the linkUp, at(0).
  table.apply(O::linkDown("eof"), "c", at(2));
  EXPECT_EQ(table.state("c", at(2)), S::unknown);
  table.apply(O::noRoute("r"), "c", at(3));
  EXPECT_EQ(table.entries().at("c").lastReached, at(0));
  // Reading a key without an entry is allowed and gives the same defaults as a fresh entry.
  EXPECT_EQ(table.why("zz"), "neu");
  EXPECT_EQ(table.state("zz", at(0)), S::unknown);
}

// Stale means that a peer cannot be reached although its announcements have kept coming for 60 s.
// The state depends on the time passed to state(), so the same entry can read differently later
// without a new observation.
TEST(PeerReachability, StaleWhileAnnounced) {
  PeerReachabilityTable table;
  table.apply(O::noRoute("r"), "m", at(0));
  for (int s = 10; s <= 60; s += 10) {
    table.apply(O::discovered(), "m", at(s));
    // The 60 s count from the first discovery at 10, not from the failure at 0. In this loop the
    // difference reaches 50 at most, so the expected state is unreachable throughout; 70 - 10 = 60
    // then tips it to stale.
    EXPECT_EQ(table.state("m", at(s)), s - 10 >= 60 ? S::stale : S::unreachable) << s;
  }
  table.apply(O::discovered(), "m", at(70));
  EXPECT_EQ(table.state("m", at(70)), S::stale);
  // The last discovery was at 70, so 15.1 s have passed without another and the peer no longer
  // counts as announced.
  EXPECT_EQ(table.state("m", at(85.1)), S::unreachable);  // discoveries stopped
  table.apply(O::discovered(), "m", at(90));              // restarts the 60 s
  EXPECT_EQ(table.state("m", at(90)), S::unreachable);
  // The gap from 70 to 90 broke the run, so counting began again at 90. Steps of 10 s keep the new
  // run unbroken, and 150 - 90 = 60 makes the peer stale once more.
  table.apply(O::discovered(), "m", at(100));
  table.apply(O::discovered(), "m", at(110));
  table.apply(O::discovered(), "m", at(120));
  table.apply(O::discovered(), "m", at(130));
  table.apply(O::discovered(), "m", at(140));
  table.apply(O::discovered(), "m", at(150));
  EXPECT_EQ(table.state("m", at(150)), S::stale);
}

TEST(PeerReachability, UndiscoveredAndDrain) {
  PeerReachabilityTable table;
  table.apply(O::linkDown("x"), "seen", at(0));
  table.apply(O::discovered(), "seen", at(10));
  // The first time is when waiting began and the second is now. At 14.9 the wait is still too
  // short for "never"; at 15 it is long enough, so the limit itself counts as expired.
  table.markUndiscovered({"seen", "never"}, at(0), at(14.9));
  EXPECT_EQ(table.state("never", at(14.9)), S::unknown);
  table.markUndiscovered({"seen", "never"}, at(0), at(15));
  EXPECT_EQ(table.state("never", at(15)), S::unreachable);
  EXPECT_EQ(table.why("never"), "noroute-undiscovered");
  // For a peer that has been discovered, the wait runs from that discovery: 15 - 10 = 5 s is too
  // short, and 25 - 10 = 15 s is enough. Marking it leaves lastDiscovered as it was.
  EXPECT_EQ(table.state("seen", at(15)), S::unknown);
  table.markUndiscovered({"seen"}, at(0), at(25));
  EXPECT_EQ(table.state("seen", at(25)), S::unreachable);
  EXPECT_EQ(table.entries().at("seen").lastDiscovered, at(10));

  PeerReachabilityTable drain;
  drain.apply(O::noRoute("r"), "p", at(0));
  drain.apply(O::linkUp(), "q", at(0));
  // Changes come back in the order of the keys passed in, here "q" before "p", not in the order
  // they were applied. "u" has no entry and is left out. Draining also remembers what was
  // reported, so the same call right after it returns nothing.
  auto changes = drain.drainChanges({"q", "p", "u"}, at(0));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (PeerReachabilityTable::Change{"q", S::connected, "linkup"}));
  EXPECT_EQ(changes[1].mac, "p");
  EXPECT_TRUE(drain.drainChanges({"q", "p", "u"}, at(0)).empty());
  // Seven discoveries from 10 to 70 span the 60 s, so "p" turns stale through elapsed time.
  // drainChanges has to work out the state for the given time to notice this.
  for (int s = 10; s <= 70; s += 10) drain.apply(O::discovered(), "p", at(s));
  changes = drain.drainChanges({"p"}, at(70));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].state, S::stale);
  // Forgetting a peer is not itself reported as a change. A later linkUp creates the entry anew
  // and is reported.
  drain.forget("p");
  EXPECT_TRUE(drain.drainChanges({"p"}, at(71)).empty());
  drain.apply(O::linkUp(), "p", at(72));
  EXPECT_EQ(drain.drainChanges({"p"}, at(72)).size(), 1u);
}

TEST(PeerReachability, PeerKey) {
  const auto variants = Device::transportVariantIds("Studio");
  // Only the second variant of the name has a key, so resolving by name has to go on past the
  // first variant when that finds nothing.
  auto lookup = [&](const std::string& id) -> std::optional<std::string> {
    if (id == "dev-1") return "key-dev";
    if (id == variants[1].text()) return "key-awdl";
    return std::nullopt;
  };
  // The id is tried first and wins even though a variant of "Studio" has a key too. Then come the
  // variants of the name, and last the normalized name itself, so resolve still yields a key when
  // lookup knows nothing.
  EXPECT_EQ(PeerKey::resolve("dev-1", "Studio", lookup), "key-dev");
  EXPECT_EQ(PeerKey::resolve("dev-2", "Studio", lookup), "key-awdl");
  EXPECT_EQ(PeerKey::resolve(std::nullopt, "Other Mac.local", lookup), Device::normalizedName("Other Mac.local"));
}

TEST(PeerReachability, StatusTexts) {
  using P = PeerStatusText::Peer;
  EXPECT_EQ(PeerStatusText::line({"Studio", S::notPaired}), "Studio ist da, aber mit diesem Mac nicht gekoppelt");
  // The badge shows a name only if one peer is listed and exactly one is missing, as with 2 of 3.
  // With 1 of 3 two are missing, so naming one would mislead and the count is shown. Two listed
  // peers also give the count.
  EXPECT_EQ(PeerStatusText::badge({{"Studio", S::unreachable}}, 2, 3), "\u26A0\uFE0F Studio");
  EXPECT_EQ(PeerStatusText::badge({{"Studio", S::unreachable}}, 1, 3), "\u26A0\uFE0F 1/3");
  EXPECT_EQ(PeerStatusText::badge({P{"a", S::stale}, P{"b", S::stale}}, 2, 3), "\u26A0\uFE0F 2/3");
  EXPECT_EQ(PeerStatusText::tooltip({}, 3, 3), "");
  EXPECT_EQ(PeerStatusText::tooltip({{"Studio", S::noAnswer}}, 2, 3),
            "Kette unvollständig (2/3 verbunden)\nStudio ist erreichbar, aber Trelvani läuft dort nicht");
  EXPECT_EQ(PeerStatusText::wakeHint({{"Studio", S::connected}}),
            "Trelvani kann einen schlafenden Mac noch nicht aus der Ferne aufwecken.\n\nWas jetzt hilft:\n"
            "\u2022 Studio: nichts zu tun, die Verbindung steht.");
  EXPECT_EQ(PeerStatusText::advice(S::unknown), PeerStatusText::advice(S::unreachable));
  // Walks the enum by number from 0 to stale, so that each of these states has a reason and an
  // advice text. A state added after stale would not be covered until the end of the loop is
  // moved.
  for (int i = 0; i <= static_cast<int>(S::stale); ++i) {
    EXPECT_FALSE(PeerStatusText::reason(static_cast<S>(i)).empty());
    EXPECT_FALSE(PeerStatusText::advice(static_cast<S>(i)).empty());
  }
}

}  // namespace
