/*
 * Checks the rules that arrange screens around the host: moving one next to another, matching a
 * connected Mac to a stored entry, and planning whether to adopt an entry or place a new one.
 * Moves change a ScreenLayout in place, so a test keeps using the same layout and later steps
 * build on earlier ones. Matching and planning take the entries as arguments and return a result
 * to inspect. The helpers build one fixed layout and minimal entries, in which a test sets just
 * the fields it is about.
 */
#include <gtest/gtest.h>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Host/Domain/LayoutMoveRule.h"
#include "Trelvani/Host/Domain/LayoutPlacementRule.h"

using namespace Trelvani;
using RP = ScreenPosition::RelativePosition;
using Outcome = LayoutMoveRule::Outcome;
using Kind = LayoutMoveRule::Kind;
using Refusal = LayoutMoveRule::Refusal;

namespace {

// The row has no gaps: L1 spans -1920 to 0, the host 0 to 1440, R1 up to 2720 and R2 up to 3720.
// UP sits above the host and belongs to neither side.
ScreenLayout layout() {
  ScreenLayout l("HOST");
  l.setScreen("HOST", {0, 0}, {1440, 900}, RP::host);
  l.setScreen("L1", {-1920, 0}, {1920, 1080}, RP::leftOfHost);
  l.setScreen("R1", {1440, 0}, {1280, 1024}, RP::rightOfHost);
  l.setScreen("R2", {2720, 0}, {1000, 800}, RP::rightOfHost);
  l.setScreen("UP", {0, 900}, {800, 600}, RP::aboveHost);
  return l;
}

Outcome refused(Refusal r) { return {Kind::refused, r}; }

}  // namespace

TEST(LayoutMoveRule, RefusalsInOrder) {
  ScreenLayout empty("HOST");
  empty.setScreen("X", {0, 0}, {10, 10}, RP::rightOfHost);
  // The moved id is unknown as well, yet the missing host is reported: that check comes first.
  EXPECT_EQ(LayoutMoveRule::move(empty, "NONE", LayoutMoveSide::leftOf, "X"), refused(Refusal::noHost));
  auto l = layout();
  EXPECT_EQ(LayoutMoveRule::move(l, "NONE", LayoutMoveSide::leftOf, "R1"), refused(Refusal::unknownMac));
  EXPECT_EQ(LayoutMoveRule::move(l, "HOST", LayoutMoveSide::leftOf, "R1"), refused(Refusal::isHost));
  EXPECT_EQ(LayoutMoveRule::move(l, "R1", LayoutMoveSide::leftOf, "NONE"), refused(Refusal::unknownNeighbor));
  // Both ids exist here, so this is about the two being equal and not about a missing neighbour.
  EXPECT_EQ(LayoutMoveRule::move(l, "R1", LayoutMoveSide::leftOf, "R1"), refused(Refusal::sameMac));
  // UP is in the layout but not in the horizontal row, so it cannot serve as a neighbour.
  EXPECT_EQ(LayoutMoveRule::move(l, "R1", LayoutMoveSide::leftOf, "UP"), refused(Refusal::unknownNeighbor));
  // After five refusals the layout still equals a fresh one.
  EXPECT_EQ(layout().screens, l.screens);

  EXPECT_EQ(layoutMoveSide("left_of"), LayoutMoveSide::leftOf);
  EXPECT_EQ(layoutMoveSide("left"), std::nullopt);
  EXPECT_EQ(layoutMoveRefusal("unknown-neighbor"), Refusal::unknownNeighbor);
  EXPECT_EQ(rawValue(Refusal::noHost), "no-host");
}

TEST(LayoutMoveRule, MovesRelayTheChainAndUnchangedTouchesNothing) {
  auto l = layout();
  EXPECT_EQ(LayoutMoveRule::order(l), (std::vector<std::string>{"L1", "HOST", "R1", "R2"}));
  // Already right of the host, directly after it.
  EXPECT_EQ(LayoutMoveRule::move(l, "R1", LayoutMoveSide::rightOf, "HOST"), (Outcome{Kind::unchanged, std::nullopt}));
  EXPECT_EQ(l.screens, layout().screens);

  // The screen above the host joins the chain at its right end.
  EXPECT_EQ(LayoutMoveRule::move(l, "UP", LayoutMoveSide::rightOf, "R2"), (Outcome{Kind::moved, std::nullopt}));
  // A copy, so it keeps these values while the next move changes the layout.
  const auto up = *l.screen("UP");
  EXPECT_EQ(up.relativePosition, RP::rightOfHost);
  EXPECT_EQ(up.origin, (Point{1440 + 1280 + 1000, 0}));
  EXPECT_EQ(up.placedBy, ScreenPosition::PlacedBy::user);

  // R2 to the left of the host: directly before it, the left chain edge to edge.
  EXPECT_EQ(LayoutMoveRule::move(l, "R2", LayoutMoveSide::leftOf, "HOST").kind, Kind::moved);
  // UP keeps the place it got from the first move and closes the gap that R2 leaves.
  EXPECT_EQ(LayoutMoveRule::order(l), (std::vector<std::string>{"L1", "R2", "HOST", "R1", "UP"}));
  const auto r2 = *l.screen("R2"), l1 = *l.screen("L1");
  // R2 is 1000 wide and ends at 0, so it starts at -1000; L1 then has to slide from -1920 to
  // -2920.
  EXPECT_EQ(r2.origin.x + r2.size.width, 0);
  EXPECT_EQ(l1.origin.x + l1.size.width, r2.origin.x);
  EXPECT_EQ(r2.relativePosition, RP::leftOfHost);
  EXPECT_EQ(l.screen("R1")->origin, (Point{1440, 0}));
  EXPECT_EQ(l.screen("UP")->origin, (Point{1440 + 1280, 0}));
  // Only a screen that was itself moved is marked as placed by the user; R1 stays unmarked.
  EXPECT_EQ(l.screen("R1")->placedBy, std::nullopt);
}

namespace {

// Without a pin the entry can match only through its id, which is what the legacy and learned
// cases need.
ScreenPosition entry(std::string id, std::optional<std::string> pin = std::nullopt, RP rp = RP::rightOfHost) {
  ScreenPosition e;
  e.deviceId = std::move(id);
  e.pin = std::move(pin);
  e.relativePosition = rp;
  e.size = {100, 100};
  return e;
}

const std::string kName = "Annas MacBook";

// Built from the name alone, as an entry stored before the pin was known would carry it.
std::string lan() { return Device::transportVariantIds(kName).at(0).text(); }

}  // namespace

TEST(MacMatcher, PinFirstThenDerivedThenLearned) {
  const LiveMacIdentity mac{UUID::random().text(), kName, "P-NEW"};
  auto formerly = entry("X", "P-OTHER");
  formerly.formerPins = std::vector<ScreenPosition::FormerPin>{{"P-NEW", Date{}}};
  // A pin the entry held earlier counts as much as its current one, although that is "P-OTHER".
  EXPECT_EQ(MacMatcher::match(formerly, mac, {}), MacMatch::pin);
  // An entry with a foreign pin belongs to another Mac, so even an equal connection id does not
  // match.
  EXPECT_EQ(MacMatcher::match(entry(mac.connectionId, "P-OTHER"), mac, {}), MacMatch::none);
  EXPECT_EQ(MacMatcher::match(entry(lan()), mac, {}), MacMatch::legacy);
  EXPECT_EQ(MacMatcher::match(entry(mac.connectionId), mac, {}), MacMatch::legacy);
  // The id is neither derived from the name nor the connection id; only the set of learned ids
  // links it.
  EXPECT_EQ(MacMatcher::match(entry("OLD"), mac, {"OLD"}), MacMatch::learned);
  EXPECT_EQ(macMatch(3), MacMatch::pin);
  EXPECT_EQ(macMatch(4), std::nullopt);
  // The order matters to callers that compare matches: a learned id is weaker evidence than a
  // derived one.
  EXPECT_LT(MacMatch::learned, MacMatch::legacy);
}

TEST(LayoutPlacementRule, Plans) {
  using Plan = LayoutPlacementRule::Plan;
  const std::string conn = UUID::random().text();
  const LiveMacIdentity mac{conn, kName, "P"};
  const auto host = entry("HOST", "OWN", RP::host);
  // The fifth argument is the host's own pin. It equals the Mac's pin, so the Mac is the host
  // itself, and that goes before the matching entry A.
  EXPECT_EQ(LayoutPlacementRule::plan({host, entry("A", "P")}, "HOST", mac, {}, "P", {}), Plan{Plan::Kind::skipSelf});

  // Two pin matches: the unsuperseded, user-placed, lower-seq entry wins; the other goes.
  auto a = entry("A", "P"), b = entry("B", "P");
  a.placedBy = ScreenPosition::PlacedBy::auto_;
  b.placedBy = ScreenPosition::PlacedBy::user;
  b.seq = 9;
  auto legacy = entry(lan());
  auto plan = LayoutPlacementRule::plan({host, a, b, legacy}, "HOST", mac, {}, "OWN", {});
  EXPECT_EQ(plan.kind, Plan::Kind::adopt);
  EXPECT_EQ(plan.primaryId, "B");
  // The losing pin match is listed for removal, while the weaker legacy match is only listed as
  // superseded.
  EXPECT_EQ(plan.removeSamePin, std::vector<std::string>{"A"});
  EXPECT_EQ(plan.supersede, std::vector<std::string>{lan()});

  // A legacy match takes the pin.
  plan = LayoutPlacementRule::plan({host, legacy}, "HOST", mac, {}, std::nullopt, {});
  // The final true says that the adopted entry still has to be given the Mac's pin.
  EXPECT_EQ(plan, (Plan{Plan::Kind::adopt, lan(), MacMatch::legacy, true}));
  // Without a pin the Mac supersedes nothing and takes no pin.
  const LiveMacIdentity bare{conn, kName, std::nullopt};
  plan = LayoutPlacementRule::plan({host, legacy, entry("OLD")}, "HOST", bare, {"OLD"}, std::nullopt, {});
  EXPECT_FALSE(plan.addsPin);
  EXPECT_TRUE(plan.supersede.empty());

  // A learned match claimed by another connection is ignored; the connection id
  // is held by an entry under another key, so the lan variant is used.
  plan = LayoutPlacementRule::plan({host, entry("OLD"), entry(conn, "Q")}, "HOST", mac, {"OLD"}, std::nullopt,
                                   {"OLD"});
  EXPECT_EQ(plan.kind, Plan::Kind::place);
  EXPECT_EQ(plan.placeId, lan());

  // All five ids taken: nothing to place under.
  std::vector<ScreenPosition> full = {host, entry(conn, "Q")};
  // The foreign pin makes these entries occupy their ids without being adopted.
  for (const UUID& v : Device::transportVariantIds(kName)) full.push_back(entry(v.text(), "Q"));
  full.push_back(entry(Device::generateDeviceUUID(kName).text(), "Q"));
  plan = LayoutPlacementRule::plan(full, "HOST", mac, {}, std::nullopt, {});
  EXPECT_EQ(plan.placeId, std::nullopt);
  // The host's entry is never adopted.
  plan = LayoutPlacementRule::plan({entry("HOST", "P", RP::rightOfHost), entry("H2", "P", RP::host)}, "HOST", mac,
                                   {}, std::nullopt, {});
  EXPECT_EQ(plan.kind, Plan::Kind::place);
}

TEST(LayoutPlacementRule, PreferredRenewalAndPlaceableNames) {
  auto superseded = entry("S", "P1");
  superseded.supersededBy = "P2";
  auto active = entry("A", "P1");
  active.seq = 5;
  // The active entry wins although the superseded one is first in the list.
  EXPECT_EQ(LayoutPlacementRule::preferred({superseded, active})->deviceId, "A");
  EXPECT_EQ(LayoutPlacementRule::preferred({}), std::nullopt);
  EXPECT_EQ(LayoutPlacementRule::renewalEntry({superseded, active}, "HOST", "x", {"P1"}, "P3"), "A");
  // A superseded entry is still renewed when no active one carries an old pin.
  EXPECT_EQ(LayoutPlacementRule::renewalEntry({superseded}, "HOST", "x", {"P1"}, "P3"), "S");
  // An entry with the new pin already exists, so renewing another would give two entries the same
  // pin.
  EXPECT_EQ(LayoutPlacementRule::renewalEntry({superseded, entry("N", "P3")}, "HOST", "x", {"P1"}, "P3"), std::nullopt);
  EXPECT_FALSE(LayoutPlacementRule::isPlaceable(""));
  // Blanks and punctuation alone give no key to recognise the Mac by later.
  EXPECT_FALSE(LayoutPlacementRule::isPlaceable(" -!. "));
  EXPECT_TRUE(LayoutPlacementRule::isPlaceable("Büro"));
}
