/*
 * Follows a change of the controlling machine from the packets to the decision about pins. A
 * RoleHandoverMessage is read from its packet, RoleHandoverPlan::forRecipient works out what it
 * means for one recipient, and RoleHandoverTrustRule::judge then decides which of the plan's peers
 * may be taken over. Before that, the gate decides which roles accept a message and the preflight
 * gives the reason why a hand-over cannot start. Names are compared in normalized form in the
 * plan, so differences such as case or ".local" do not split one machine in two.
 */
#include <gtest/gtest.h>

#include "Trelvani/Host/Domain/RoleHandoverPlan.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/WireTestSupport.h"

using namespace Trelvani;
using namespace WireTest;

TEST(RoleHandoverMessages, RoundTripAndRefusals) {
  // The new host comes first and the old one second, followed by the peers with their pins, the
  // chain of names and the time.
  const RoleHandoverMessage m{"Studio", "Mac", {{"Studio", "ab"}, {"PC", "cd"}}, {"PC", "Mac", "Studio"}, 42};
  const auto p = toEventPacket(m);
  EXPECT_EQ(p.eventType, 0x51);
  EXPECT_EQ(p.timestamp, 42u);
  EXPECT_EQ(toRoleHandoverMessage(p), m);
  EXPECT_EQ(toRoleHandoverRequestMessage(toEventPacket(RoleHandoverRequestMessage{"Air", 7})).requesterName, "Air");
  const RoleHandoverRefusalMessage r{"nein", 9};
  EXPECT_EQ(toRoleHandoverRefusalMessage(toEventPacket(r)), r);

  EXPECT_EQ(packetError([&] { toRoleHandoverRefusalMessage(p); }), PacketError::unknownEventType);
  // The packet header has a time but the body has none. The reader refuses this and does not fill
  // the gap from the header.
  const EventPacket ohneZeit{0x52, 1, text(R"({"reason":"x"})")};
  EXPECT_EQ(packetError([&] { toRoleHandoverRefusalMessage(ohneZeit); }), PacketError::invalidPayload);
  // The other members are valid, so the refusal comes from "chain" being a string where a list is
  // needed.
  const EventPacket falscheKette{0x51, 1, text(R"({"newHostName":"a","oldHostName":"b","peers":[],"chain":"x","timestamp":1})")};
  EXPECT_EQ(packetError([&] { toRoleHandoverMessage(falscheKette); }), PacketError::invalidPayload);
}

TEST(RoleHandoverRules, TcpOnlyAndGate) {
  // Several values sit in pairs where the answer flips, such as 0x4F and 0x50 or 0x9F and 0xA0, so
  // a range that is off by one fails. The types are held as int so that a failure prints a number
  // and not a character.
  const std::vector<std::pair<int, bool>> tcp = {{0x14, false}, {0x15, true}, {0x30, false}, {0x31, true},
                                                 {0x40, false}, {0x46, true}, {0x47, false}, {0x4F, false},
                                                 {0x50, true},  {0x9F, true}, {0xA0, false}, {0xF0, false}};
  for (const auto& [t, nur] : tcp) EXPECT_EQ(EventPacket::isTCPOnly(std::uint8_t(t)), nur) << t;

  // Each message type has its own direction: 0x50 is for a host and also needs the last flag,
  // while 0x51 is for a client and passes without it. A type outside the hand-over, like 0x20, is
  // refused for all four roles even with both flags set.
  EXPECT_TRUE(RoleMessageGate::accepts(0x50, DeviceRole::host, true, true));
  EXPECT_FALSE(RoleMessageGate::accepts(0x50, DeviceRole::host, true, false));
  EXPECT_TRUE(RoleMessageGate::accepts(0x51, DeviceRole::client, true, false));
  EXPECT_FALSE(RoleMessageGate::accepts(0x51, DeviceRole::host, true, true));
  EXPECT_FALSE(RoleMessageGate::accepts(0x52, DeviceRole::idle, true, true));
  EXPECT_FALSE(RoleMessageGate::accepts(0x52, DeviceRole::client, false, true));
  for (auto role : {DeviceRole::host, DeviceRole::client, DeviceRole::peerToPeer, DeviceRole::idle})
    EXPECT_FALSE(RoleMessageGate::accepts(0x20, role, true, true));
}

TEST(RoleHandoverRules, PreflightTexts) {
  using RoleHandoverPreflight::refusal;
  EXPECT_EQ(refusal(false, false, "S", true, true, {}, {}), "Dieser Mac steuert gerade nicht oder schaltet schon um.");
  // Several things are wrong at once here, and the text shows which check comes first. The order
  // matters because the user sees a single reason: own state, then the target's connection, the
  // readable list, offline machines, and last the unfinished connections.
  EXPECT_EQ(refusal(true, true, "S", false, false, {"A"}, {"B"}),
            "Dieser Mac steuert gerade nicht oder schaltet schon um.");
  EXPECT_EQ(refusal(true, false, "Studio", false, false, {}, {}),
            "\xE2\x80\x9EStudio\xE2\x80\x9C ist gerade nicht verbunden.");
  EXPECT_EQ(refusal(true, false, "S", true, false, {"A"}, {}),
            "Die Liste der gekoppelten Macs ist gerade nicht lesbar. Versuch es gleich noch einmal.");
  // Offline machines are all named, and they hide the unfinished "C". The literals are split
  // before A and B because these letters are hex digits and would otherwise be read as part of the
  // escape \x9E.
  EXPECT_EQ(refusal(true, false, "S", true, true, {"A", "B"}, {"C"}),
            "\xE2\x80\x9E" "A\xE2\x80\x9C, \xE2\x80\x9E" "B\xE2\x80\x9C ist gerade nicht verbunden. Alle Macs "
            "m\xC3\xBCssen verbunden sein, damit jeder den neuen steuernden Mac kennenlernt.");
  // Of several unfinished connections only the first is named.
  EXPECT_EQ(refusal(true, false, "S", true, true, {}, {"C", "D"}),
            "Die Verbindung zu \xE2\x80\x9E" "C\xE2\x80\x9C ist noch nicht vollst\xC3\xA4ndig aufgebaut.");
  EXPECT_EQ(refusal(true, false, "S", true, true, {}, {}), std::nullopt);
}

TEST(RoleHandoverPlan, ChainOfflineMembersAndRecipientPlans) {
  // The chain runs from left to right by x, whatever the order of insertion: L at -100, H at 0, R
  // at 100. X has no name in the map and is left out.
  ScreenLayout layout("H");
  layout.setScreen("H", {0, 0}, {100, 100}, ScreenPosition::RelativePosition::host);
  layout.setScreen("R", {100, 0}, {100, 100}, ScreenPosition::RelativePosition::rightOfHost);
  layout.setScreen("L", {-100, 0}, {100, 100}, ScreenPosition::RelativePosition::leftOfHost);
  layout.setScreen("X", {200, 0}, {100, 100}, ScreenPosition::RelativePosition::rightOfHost);
  EXPECT_EQ(RoleHandoverPlan::chain(layout, {{"H", "Mac"}, {"R", "PC"}, {"L", "Air"}}),
            (std::vector<std::string>{"Air", "Mac", "PC"}));

  const auto inLayout = [](const std::string&) { return true; };
  // "studio (2)" counts as the same machine as "Studio" and is reported once, in the first
  // spelling. "Air" matches the connected "air.local" and is not offline.
  EXPECT_EQ(RoleHandoverPlan::offlineChainMembers({"Studio", "studio (2)", "Air"}, {"air.local"}, inLayout),
            std::vector<std::string>{"Studio"});
  // The first spelling stands for the name. "A" is not in the layout, and "a" is not tried again
  // as a duplicate, although it would pass.
  EXPECT_TRUE(RoleHandoverPlan::offlineChainMembers({"A", "a"}, {}, [](const std::string& n) { return n == "a"; }).empty());

  const RoleHandoverPeer studio{"Studio", "11"}, pc{"PC", "22"}, me{"Me", "33"};
  const RoleHandoverMessage m{"Studio", "Mac", {pc, studio, me}, {"PC", "Studio"}, 1};
  // The new host gets all peers but itself, in their given order, and the full chain. Any other
  // recipient gets just the new host, since that is the one it has to follow.
  EXPECT_EQ(RoleHandoverPlan::forRecipient(m, "studio.local").value,
            (decltype(RoleHandoverPlan::value){RoleHandoverPlan::BecomeHost{{pc, me}, {"PC", "Studio"}}}));
  EXPECT_EQ(RoleHandoverPlan::forRecipient(m, "PC").value,
            (decltype(RoleHandoverPlan::value){RoleHandoverPlan::FollowNewHost{{studio}}}));
  // The new host must appear among the peers. Without that entry the message carries no pin for
  // it, and the plan is to ignore it, even when the recipient is the named host.
  const RoleHandoverMessage ohne{"Me", "Mac", {pc}, {}, 1};
  EXPECT_EQ(RoleHandoverPlan::forRecipient(ohne, "Me").value,
            (decltype(RoleHandoverPlan::value){RoleHandoverPlan::Ignore{"new-host-not-listed"}}));
}

TEST(RoleHandoverPlan, LayoutFromChain) {
  const auto id = [](const std::string& n) { return "id-" + n; };
  const auto pin = [](const std::string& n) -> std::optional<std::string> { return "pin-" + n; };
  const auto layout = screenLayoutFromChain({"A", "Me", "B", "C"}, "Me", "id-Me", {1440, 900}, id, pin);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->hostDeviceId, "id-Me");
  struct Erwartet {
    std::string id;
    double x;
    std::int64_t seq;
  };
  // Positions count from this machine's place in the chain in steps of its own width: A is one
  // place to the left at -1440, C two to the right at 2 * 1440 = 2880. The sequence numbers run
  // along the chain from 1 and skip this machine.
  for (const auto& e : {Erwartet{"id-A", -1440, 1}, Erwartet{"id-B", 1440, 2}, Erwartet{"id-C", 2880, 3}}) {
    const auto s = layout->screen(e.id);
    ASSERT_TRUE(s) << e.id;
    EXPECT_EQ(s->origin.x, e.x);
    EXPECT_EQ(s->origin.y, 0);
    EXPECT_EQ(s->seq, e.seq);
    EXPECT_EQ(s->pin, "pin-" + e.id.substr(3));
    EXPECT_EQ(s->placedBy, ScreenPosition::PlacedBy::user);
  }
  // Without its own name in the chain there is no origin to place the others from, so no layout is
  // made.
  EXPECT_FALSE(screenLayoutFromChain({"A"}, "Me", "id-Me", {1440, 900}, id));
  EXPECT_FALSE(screenLayoutFromChain({}, "Me", "id-Me", {1440, 900}, id));
}

TEST(RoleHandoverTrustRule, OnlyTheCurrentHostAndOnlyKnownOrConfirmedPins) {
  const std::string known(64, 'a'), other(64, 'b');
  // This pin is in upper case, while the verdict further down expects it in lower case: judge
  // normalizes pins before it reports them.
  const RoleHandoverPeer studio{"Studio", known}, pc{"PC", std::string(64, 'B')}, junk{"X", "zz"};
  const auto isTrusted = [&](const std::string& pin) { return pin == known; };
  const RoleHandoverMessage m{"Studio", "Mac", {pc, studio, junk}, {"PC", "Studio"}, 1};

  // A hand-over from any other connection changes nothing.
  const auto foreign = RoleHandoverTrustRule::judge(RoleHandoverPlan::forRecipient(m, "Studio"), false, isTrusted);
  EXPECT_EQ(foreign, (RoleHandoverTrustRule::Verdict{"not-current-host", {}, {}}));

  // The new host keeps what it trusts; a pin named for a third machine waits
  // for the user; a malformed pin is dropped.
  const auto become = RoleHandoverTrustRule::judge(RoleHandoverPlan::forRecipient(m, "Studio"), true, isTrusted);
  EXPECT_EQ(become.refusal, std::nullopt);
  // "Studio" passes isTrusted but is the recipient itself, so the plan has already removed it and
  // it does not appear here.
  EXPECT_TRUE(become.alreadyTrusted.empty());
  EXPECT_EQ(become.needsConfirmation, (std::vector<RoleHandoverPeer>{{"PC", other}}));

  const auto follow = RoleHandoverTrustRule::judge(RoleHandoverPlan::forRecipient(m, "PC"), true, isTrusted);
  EXPECT_EQ(follow.alreadyTrusted, std::vector<RoleHandoverPeer>{studio});
  EXPECT_TRUE(follow.needsConfirmation.empty());

  const RoleHandoverMessage ohne{"Me", "Mac", {pc}, {}, 1};
  // A plan that says to ignore the message passes its reason on as the refusal.
  EXPECT_EQ(RoleHandoverTrustRule::judge(RoleHandoverPlan::forRecipient(ohne, "Me"), true, isTrusted).refusal,
            "new-host-not-listed");
}
