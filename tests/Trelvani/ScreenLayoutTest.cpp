/*
 * Checks the layout's lookups and edits: which screen lies beyond an edge of the host, how entries
 * are changed, how the host role passes on, which clients count, where the mouse lands, and how a
 * screen's pins are replaced. Edge lookups come in two strengths: deviceAtEdge() wants a screen
 * that covers the position, while neighborAtEdge() falls back to the nearest one and says which
 * case applied. The current time is passed in as an argument, which makes the day limits exact to
 * the second.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Trelvani/Domain/ScreenLayout.h"

using namespace Trelvani;
using Pos = ScreenPosition::RelativePosition;
using How = ScreenLayout::EdgeNeighbor::How;

namespace {

// Without the last argument the entry is active; an id there marks it as superseded by that
// screen.
ScreenPosition entry(std::string id, Point origin, Size size, Pos pos, std::optional<std::string> supersededBy = {}) {
  ScreenPosition s;
  s.deviceId = std::move(id);
  s.origin = origin;
  s.size = size;
  s.relativePosition = pos;
  s.supersededBy = std::move(supersededBy);
  return s;
}

const Rect kHost{{0, 0}, {1440, 900}};
const Date kNow = Date(std::chrono::seconds(1800000000));
constexpr auto kDay = std::chrono::hours(24);

}  // namespace

TEST(ScreenLayout, EmptyLayoutFindsNothing) {
  ScreenLayout layout("HOST");
  for (Edge e : {Edge::left, Edge::right, Edge::top, Edge::bottom}) {
    EXPECT_FALSE(layout.deviceAtEdge(e, kHost, 100));
    EXPECT_FALSE(layout.neighborAtEdge(e, kHost, 100));
  }
  EXPECT_FALSE(layout.hostScreen());
  // Numbering starts at 1 when no entry has a seq.
  EXPECT_EQ(layout.nextSeq(), 1);
  EXPECT_EQ(layout.countedClientCount(kNow), 0);
  EXPECT_TRUE(layout.activeScreens().empty());
  EXPECT_TRUE(layout.screensLeftOfHost().empty());
  EXPECT_TRUE(layout.screensRightOfHost().empty());
}

TEST(ScreenLayout, EdgeLookups) {
  ScreenLayout layout("HOST");
  layout.upsert(entry("A", {-1920, -100}, {1920, 600}, Pos::leftOfHost));
  layout.upsert(entry("B", {-1280, 600}, {1280, 400}, Pos::leftOfHost));
  EXPECT_EQ(layout.deviceAtEdge(Edge::left, kHost, 300), "A");
  EXPECT_EQ(layout.neighborAtEdge(Edge::left, kHost, 300), (ScreenLayout::EdgeNeighbor{"A", How::covers}));
  EXPECT_FALSE(layout.deviceAtEdge(Edge::left, kHost, 550));
  // A covers y from -100 to 500 and B from 600 to 1000, so 550 is 50 away from both. B wins the
  // tie; its x of -1280 is greater than A's -1920.
  EXPECT_EQ(layout.neighborAtEdge(Edge::left, kHost, 550), (ScreenLayout::EdgeNeighbor{"B", How::nearest}));
  EXPECT_EQ(layout.deviceAtEdge(Edge::left, kHost, 500), "A");    // maxY is covered
  EXPECT_EQ(layout.deviceAtEdge(Edge::left, kHost, 600), "B");    // and minY too
  EXPECT_FALSE(layout.deviceAtEdge(Edge::right, kHost, 300));
  // NaN compares false with everything, so no screen covers it.
  EXPECT_FALSE(layout.deviceAtEdge(Edge::left, kHost, std::numeric_limits<double>::quiet_NaN()));

  // Tolerance of one point at the side.
  ScreenLayout tol("HOST");
  tol.upsert(entry("NEAR", {1441, 0}, {100, 900}, Pos::rightOfHost));
  // The right side of FAR is at -101.01 + 100 = -1.01, just over the tolerance, while NEAR at 1441
  // is exactly one point away from 1440 and still counts.
  tol.upsert(entry("FAR", {-101.01, 0}, {100, 900}, Pos::leftOfHost));
  EXPECT_EQ(tol.deviceAtEdge(Edge::right, kHost, 10), "NEAR");
  EXPECT_FALSE(tol.deviceAtEdge(Edge::left, kHost, 10));

  // Two covering screens: greater x wins at the left; equal x, the earlier one.
  ScreenLayout two("HOST");
  two.upsert(entry("X", {-100, 0}, {100, 900}, Pos::leftOfHost));
  two.upsert(entry("Y", {-50, 0}, {50, 900}, Pos::leftOfHost));
  two.upsert(entry("Z", {-50, 0}, {50, 900}, Pos::leftOfHost));
  EXPECT_EQ(two.deviceAtEdge(Edge::left, kHost, 10), "Y");
  // A superseded entry is never found.
  two.updateMeta("Y", [](ScreenPosition& s) { s.supersededBy = "X"; });
  two.updateMeta("Z", [](ScreenPosition& s) { s.supersededBy = "X"; });
  EXPECT_EQ(two.deviceAtEdge(Edge::left, kHost, 10), "X");
  two.updateMeta("X", [](ScreenPosition& s) { s.supersededBy = "W"; });
  // Even the fallback to the nearest screen skips superseded entries.
  EXPECT_FALSE(two.neighborAtEdge(Edge::left, kHost, 10));
}

TEST(ScreenLayout, NearestSpanRules) {
  using Span = ScreenLayout::EdgeSpan;
  // Meeting the edge interval in one point is not touching it.
  EXPECT_FALSE(ScreenLayout::nearestSpan(0, {Span{"A", -100, 0, 0}}, 0, 900));
  // Distance decides first, then the smaller last number of the span, then the smaller id. Here
  // both spans end 50 short of 950 with equal numbers, so A wins although it is listed second.
  // Next B wins by 0 against 1, and finally A wins by distance, 10 against 50, despite its larger
  // number.
  EXPECT_EQ(ScreenLayout::nearestSpan(950, {Span{"B", 0, 900, 1}, Span{"A", 0, 900, 1}}, 0, 900), "A");
  EXPECT_EQ(ScreenLayout::nearestSpan(950, {Span{"B", 0, 900, 0}, Span{"A", 0, 900, 1}}, 0, 900), "B");
  EXPECT_EQ(ScreenLayout::nearestSpan(950, {Span{"B", 0, 900, 0}, Span{"A", 0, 940, 1}}, 0, 900), "A");
  // The distance runs to the nearer end of the span and is zero inside it.
  EXPECT_EQ((Span{"A", 10, 20}.distance(5)), 5);
  EXPECT_EQ((Span{"A", 10, 20}.distance(25)), 5);
  EXPECT_EQ((Span{"A", 10, 20}.distance(15)), 0);
  // Crossing looks at x alone, so a y of 999 below the host does not matter. The zone is 5 points
  // deep with its limit included: 0 + 5 on the left, 1440 - 5 = 1435 on the right.
  EXPECT_TRUE(ScreenLayout::isLeftEdgeCrossing({5, 999}, kHost));
  EXPECT_FALSE(ScreenLayout::isLeftEdgeCrossing({5.1, 0}, kHost));
  EXPECT_TRUE(ScreenLayout::isRightEdgeCrossing({1435, 0}, kHost));
}

TEST(ScreenLayout, EntryEditsAndQueries) {
  ScreenLayout layout("HOST");
  // setScreen() adds an entry when the id is new and otherwise changes just the geometry and the
  // side.
  layout.setScreen("HOST", {0, 0}, {1440, 900}, Pos::host);
  layout.setScreen("A", {-10, 0}, {10, 10}, Pos::leftOfHost);
  layout.updateMeta("A", [](ScreenPosition& s) {
    s.pin = "p1";
    s.seq = 7;
  });
  layout.setScreen("A", {-20, 0}, {20, 10}, Pos::leftOfHost);
  EXPECT_EQ(layout.screen("A")->pin, "p1");   // the other fields stay
  EXPECT_EQ(layout.screen("A")->origin, (Point{-20, 0}));
  layout.upsert(entry("A", {-30, 0}, {30, 10}, Pos::rightOfHost));
  EXPECT_FALSE(layout.screen("A")->pin);        // replaced whole
  EXPECT_EQ(layout.screensRightOfHost().size(), 1u);
  layout.updateMeta("missing", [](ScreenPosition&) { FAIL() << "called for a missing entry"; });
  // Ids without an entry drop out and repeated ones appear once. The result does not follow the
  // order of the layout, where HOST comes first.
  EXPECT_EQ(layout.placedIds({"X", "A", "HOST", "A"}), (std::vector<std::string>{"A", "HOST"}));
  layout.updateMeta("HOST", [](ScreenPosition& s) { s.seq = std::numeric_limits<std::int64_t>::max() - 1; });
  EXPECT_EQ(layout.nextSeq(), std::numeric_limits<std::int64_t>::max());
  layout.updateMeta("HOST", [](ScreenPosition& s) { s.seq = std::numeric_limits<std::int64_t>::max(); });
  // The next number is the highest seq plus one, but it stays at the maximum because signed
  // overflow is undefined in C++.
  EXPECT_EQ(layout.nextSeq(), std::numeric_limits<std::int64_t>::max());
  layout.removeScreen("A");
  // Removing an id that is already gone does nothing.
  layout.removeScreen("A");
  EXPECT_EQ(layout.screens.size(), 1u);
  EXPECT_EQ(layout.hostScreen()->deviceId, "HOST");
}

TEST(ScreenLayout, RehostAndAdoptGeometry) {
  ScreenLayout layout("OLD");
  layout.upsert(entry("OLD", {0, 0}, {100, 100}, Pos::host));
  layout.upsert(entry("NEW", {100, 0}, {100, 100}, Pos::rightOfHost));
  EXPECT_FALSE(layout.rehost("OLD"));
  // The return value is the former host's id. Its entry disappears, and the entry of the new host
  // takes over the host position; naming the current host again returns nothing.
  EXPECT_EQ(layout.rehost("NEW"), "OLD");
  ASSERT_EQ(layout.screens.size(), 1u);
  EXPECT_EQ(layout.screens[0].deviceId, "NEW");
  EXPECT_EQ(layout.screens[0].relativePosition, Pos::host);

  ScreenLayout bare("H1");
  bare.upsert(entry("H2", {5, 5}, {1, 1}, Pos::host));     // a host entry with the new id stays
  bare.upsert(entry("C", {5, 5}, {1, 1}, Pos::host, "X"));  // superseded: not a host to rename
  EXPECT_EQ(bare.rehost("H2"), "H1");
  EXPECT_EQ(bare.screens.size(), 2u);
  EXPECT_EQ(bare.hostDeviceId, "H2");

  ScreenLayout target("ME");
  target.upsert(entry("ME", {0, 0}, {10, 10}, Pos::host));
  target.upsert(entry("A", {0, 0}, {10, 10}, Pos::leftOfHost));
  target.upsert(entry("B", {0, 0}, {10, 10}, Pos::leftOfHost));
  ScreenLayout source("THEM");
  source.upsert(entry("THEM", {7, 7}, {99, 99}, Pos::host));
  auto a = entry("A", {0, 0}, {99, 99}, Pos::leftOfHost);
  a.placedBy = ScreenPosition::PlacedBy::user;
  source.upsert(a);
  auto b = entry("B", {0, 0}, {99, 99}, Pos::leftOfHost);
  b.placedBy = ScreenPosition::PlacedBy::auto_;
  source.upsert(b);
  source.upsert(entry("Q", {0, 0}, {1, 1}, Pos::rightOfHost));
  // The hosts are matched by their role, so ME takes over the origin of THEM although the ids
  // differ. A is adopted because a user placed it, B is not because it was placed automatically,
  // and Q is not added since the target does not know it. Sizes stay those of the target.
  EXPECT_EQ(target.adoptGeometry(source), (std::vector<std::string>{"ME", "A"}));
  EXPECT_EQ(target.screen("ME")->origin, (Point{7, 7}));
  EXPECT_EQ(target.screen("ME")->size, (Size{10, 10}));
  EXPECT_EQ(target.screen("A")->placedBy, ScreenPosition::PlacedBy::user);
  EXPECT_FALSE(target.screen("B")->placedBy);
  // Adopting its own geometry reports no ids, although A is user-placed by now.
  EXPECT_TRUE(target.adoptGeometry(target).empty());
}

TEST(ScreenLayout, CountsAndUnseen) {
  ScreenLayout layout("H");
  layout.upsert(entry("H", {0, 0}, {1, 1}, Pos::host));
  auto pinned = [](std::string id, std::string pin) {
    auto e = entry(std::move(id), {0, 0}, {1, 1}, Pos::rightOfHost);
    e.pin = std::move(pin);
    return e;
  };
  layout.upsert(pinned("P1", "k"));
  // P1 and P2 carry the same pin and therefore count as one client.
  layout.upsert(pinned("P2", "k"));
  layout.upsert(entry("N1", {0, 0}, {1, 1}, Pos::leftOfHost));
  layout.upsert(entry("N2", {0, 0}, {1, 1}, Pos::leftOfHost));
  layout.upsert(entry("S", {0, 0}, {1, 1}, Pos::leftOfHost, "N1"));
  auto edge = entry("E", {0, 0}, {1, 1}, Pos::leftOfHost);
  // Exactly 30 days is still within the limit; the entry O below is one second older and drops out
  // of the count.
  edge.lastMatched = kNow - 30 * kDay;
  layout.upsert(edge);
  auto old = entry("O", {0, 0}, {1, 1}, Pos::leftOfHost);
  old.lastMatched = kNow - 30 * kDay - std::chrono::seconds(1);
  layout.upsert(old);
  EXPECT_EQ(layout.countedClientCount(kNow), 4);   // k once, N1, N2, E
  EXPECT_TRUE(ScreenLayout::isUnseen(*layout.screen("O"), kNow));
  EXPECT_FALSE(ScreenLayout::isUnseen(*layout.screen("E"), kNow));
  // An entry that was never matched has no age and is not treated as unseen.
  EXPECT_FALSE(ScreenLayout::isUnseen(*layout.screen("N1"), kNow));
  auto justMatched = *layout.screen("S");
  justMatched.lastMatched = kNow;
  // A superseded entry is unseen even when it was matched this very moment.
  EXPECT_TRUE(ScreenLayout::isUnseen(justMatched, kNow));
}

TEST(ScreenLayout, TranslateMousePosition) {
  auto from = entry("S", {0, 0}, {1440, 900}, Pos::host);
  auto to = entry("T", {-1920, 100}, {1920, 1080}, Pos::leftOfHost);
  // The y position keeps its share of the height: 450 / 900 = 0.5, so 100 + 0.5 * 1080 = 640. The
  // x lands 50 points inside the side being entered: 0 - 50 = -50 through the left edge, -1920 +
  // 50 = -1870 through the right one.
  EXPECT_EQ(ScreenLayout::translateMousePosition(from, to, {3, 450}, Edge::left), (Point{-50, 640}));
  // The full height would give 1180, which is already outside the target, so y is held at one
  // point less.
  EXPECT_EQ(ScreenLayout::translateMousePosition(from, to, {3, 900}, Edge::left), (Point{-50, 1179}));
  EXPECT_EQ(ScreenLayout::translateMousePosition(from, to, {3, 450}, Edge::right), (Point{-1870, 640}));
  // Top and bottom are not symmetric with the sides here: a crossing at the top returns the point
  // unchanged.
  EXPECT_EQ(ScreenLayout::translateMousePosition(from, to, {3, 450}, Edge::top), (Point{3, 450}));
  auto flat = entry("F", {0, 0}, {1440, 0}, Pos::host);
  auto tiny = entry("t", {0, 10}, {10, 0.5}, Pos::rightOfHost);
  // A source of height zero gives no usable share, and neither does NaN; both must end at the
  // target's top, y = 100, and not pass on an infinite or undefined position.
  for (Point p : {Point{0, 5}, Point{0, std::numeric_limits<double>::quiet_NaN()}}) {
    Point r = ScreenLayout::translateMousePosition(flat, to, p, Edge::left);
    EXPECT_EQ(r.y, 100) << p.y;
  }
  // The target is half a point high, so its upper limit 10.5 - 1 = 9.5 lies above its own top at
  // 10.
  EXPECT_EQ(ScreenLayout::translateMousePosition(from, tiny, {0, 800}, Edge::right).y, 10);  // minY wins
}

TEST(ScreenPosition, PinHistory) {
  ScreenPosition s = entry("A", {0, 0}, {1, 1}, Pos::leftOfHost);
  EXPECT_FALSE(s.rotate("p1", kNow));   // no pin yet
  EXPECT_EQ(s.pin, "p1");
  EXPECT_FALSE(s.formerPins);
  EXPECT_FALSE(s.rotate("p1", kNow));
  // A real change returns the displaced pin, which joins the former ones with the time of the
  // change.
  EXPECT_EQ(s.rotate("p2", kNow), "p1");
  EXPECT_EQ(s.allPins(), (std::vector<std::string>{"p2", "p1"}));
  // Going back to p1 takes it off the former list while p2 joins it, so a pin is not current and
  // former at once.
  EXPECT_EQ(s.rotate("p1", kNow + kDay), "p2");   // back again
  ASSERT_TRUE(s.formerPins);
  EXPECT_EQ(*s.formerPins, (std::vector<ScreenPosition::FormerPin>{{"p2", kNow + kDay}}));
  EXPECT_TRUE(s.carries("p2"));
  EXPECT_FALSE(s.carries("p3"));

  ScreenPosition none = entry("B", {0, 0}, {1, 1}, Pos::leftOfHost);
  none.formerPins = std::vector<ScreenPosition::FormerPin>{{"x", kNow}, {"y", kNow}};
  EXPECT_FALSE(none.rotate("x", kNow));   // sets the pin and still drops the former x
  EXPECT_EQ(*none.formerPins, (std::vector<ScreenPosition::FormerPin>{{"y", kNow}}));

  ScreenPosition aged = entry("C", {0, 0}, {1, 1}, Pos::leftOfHost);
  aged.formerPins = std::vector<ScreenPosition::FormerPin>{{"old", kNow - 181 * kDay}, {"edge", kNow - 180 * kDay}};
  // Former pins expire after more than 180 days; the one aged exactly 180 stays.
  EXPECT_EQ(aged.expiredFormerPins(kNow), (std::vector<std::string>{"old"}));
  aged.removeFormerPins({});
  EXPECT_EQ(aged.formerPins->size(), 2u);
  // Pruning returns the same ids as the query before it, but also removes them.
  EXPECT_EQ(aged.pruneFormerPins(kNow), (std::vector<std::string>{"old"}));
  // Removing the last former pin resets the optional, which matters for saving: an empty list
  // would be written, an absent one is not.
  aged.removeFormerPins({"edge"});
  EXPECT_FALSE(aged.formerPins);   // absent, not empty
}
