/*
 * Checks how the screens on both sides of the host are packed into rows without gaps, how a screen
 * changes sides, and how the order is put into text. The helpers build layouts whose x values give
 * an order but leave gaps. Packing sorts a side by x, then places its screens outward from the
 * host's edge at the host's y. moveScreen() packs again by itself, so its results can be checked
 * without a further reflow.
 */
#include <gtest/gtest.h>

#include "Trelvani/Domain/ScreenLayout.h"

using namespace Trelvani;
using Pos = ScreenPosition::RelativePosition;

namespace {

// The height is fixed at 900 because packing depends on x, width and the host's y.
ScreenPosition entry(std::string id, double x, double width, Pos pos, double y = 0) {
  ScreenPosition s;
  s.deviceId = std::move(id);
  s.origin = {x, y};
  s.size = {width, 900};
  s.relativePosition = pos;
  return s;
}

// Host at (100, 50), 1440 wide; left L1 (1920 at -1000), L2 (1280 at -5000); right R (1680 at 9000).
ScreenLayout example() {
  ScreenLayout layout("HOST");
  layout.upsert(entry("HOST", 100, 1440, Pos::host, 50));
  layout.upsert(entry("L1", -1000, 1920, Pos::leftOfHost));
  layout.upsert(entry("L2", -5000, 1280, Pos::leftOfHost));
  layout.upsert(entry("R", 9000, 1680, Pos::rightOfHost));
  return layout;
}

// The id must be in the layout, since the lookup result is dereferenced unchecked.
Point at(const ScreenLayout& l, const std::string& id) { return l.screen(id)->origin; }

}  // namespace

TEST(ScreenChain, ReflowPacksBothChainsAgainstTheHost) {
  ScreenLayout layout = example();
  layout.reflowHorizontalChain();
  // Left screens subtract their own width from the edge before them: 100 - 1920 = -1820, then
  // -1820 - 1280 = -3100. The right chain starts at the host's far side, 100 + 1440 = 1540.
  EXPECT_EQ(at(layout, "L1"), (Point{-1820, 50}));
  EXPECT_EQ(at(layout, "L2"), (Point{-3100, 50}));
  EXPECT_EQ(at(layout, "R"), (Point{1540, 50}));
  EXPECT_EQ(at(layout, "HOST"), (Point{100, 50}));
  const auto packed = layout.screens;
  // Packing a packed layout must change nothing, or screens would drift with repeated calls.
  layout.reflowHorizontalChain();
  EXPECT_EQ(layout.screens, packed);

  ScreenLayout noHost("HOST");
  noHost.upsert(entry("L1", -1000, 1920, Pos::leftOfHost));
  const auto before = noHost.screens;
  // Without a host entry there is no edge to pack against, so the screens stay where they are.
  noHost.reflowHorizontalChain();
  EXPECT_EQ(noHost.screens, before);
}

TEST(ScreenChain, OrderKeepsTiesAndPutsSupersededOutside) {
  ScreenLayout layout("HOST");
  layout.upsert(entry("HOST", 0, 100, Pos::host));
  layout.upsert(entry("OLD", -10, 10, Pos::leftOfHost));
  layout.updateMeta("OLD", [](ScreenPosition& s) { s.supersededBy = "A"; });
  layout.upsert(entry("A", -500, 10, Pos::leftOfHost));
  layout.upsert(entry("B", -500, 20, Pos::leftOfHost));
  layout.reflowHorizontalChain();
  // A and B tie at x = -500 and keep their order of insertion: 0 - 10 = -10, then -10 - 20 = -30.
  // OLD stood nearest to the host but is superseded, so it goes outside them at -30 - 10 = -40.
  EXPECT_EQ(at(layout, "A"), (Point{-10, 0}));
  EXPECT_EQ(at(layout, "B"), (Point{-30, 0}));
  EXPECT_EQ(at(layout, "OLD"), (Point{-40, 0}));
}

TEST(ScreenChain, MoveScreen) {
  ScreenLayout layout = example();
  layout.reflowHorizontalChain();
  // Refused moves: the host's own place as target, an unknown id, the host itself, and the side
  // the screen is already on. A refusal must leave the entries untouched.
  for (auto [id, to] : {std::pair{"R", Pos::host}, {"NOPE", Pos::leftOfHost}, {"HOST", Pos::leftOfHost},
                        {"L1", Pos::leftOfHost}}) {
    const auto before = layout.screens;
    EXPECT_FALSE(layout.moveScreen(id, to)) << id;
    EXPECT_EQ(layout.screens, before);
  }
  ScreenLayout headless("HOST");
  headless.upsert(entry("R", 9000, 1680, Pos::rightOfHost));
  EXPECT_FALSE(headless.moveScreen("R", Pos::leftOfHost));

  // The only right screen to the left: it lands at the outer end, the right chain empties.
  ScreenLayout single("HOST");
  single.upsert(entry("HOST", 100, 1440, Pos::host, 50));
  single.upsert(entry("R", 1540, 1680, Pos::rightOfHost, 50));
  EXPECT_TRUE(single.moveScreen("R", Pos::leftOfHost));
  EXPECT_EQ(at(single, "R"), (Point{100 - 1680, 50}));
  EXPECT_TRUE(single.screensRightOfHost().empty());

  // Every entry with the id goes; one copy of the first comes back at the end.
  ScreenLayout dup = example();
  auto extra = entry("L2", -9000, 10, Pos::leftOfHost);
  extra.pin = "second";
  // Pushed directly because upsert() would replace the entry with the same id and no duplicate
  // would arise.
  dup.screens.push_back(extra);
  dup.updateMeta("L2", [](ScreenPosition& s) { s.pin = "first"; });
  EXPECT_TRUE(dup.moveScreen("L2", Pos::rightOfHost));
  ASSERT_EQ(dup.screens.back().deviceId, "L2");
  EXPECT_EQ(dup.screens.back().pin, "first");
  EXPECT_EQ(std::count_if(dup.screens.begin(), dup.screens.end(), [](auto& s) { return s.deviceId == "L2"; }), 1);

  // Above the host: x of the right chain's outer end, the host's y, untouched by the re-pack.
  ScreenLayout above = example();
  above.reflowHorizontalChain();
  EXPECT_TRUE(above.moveScreen("L1", Pos::aboveHost));
  EXPECT_EQ(at(above, "L1"), (Point{1540 + 1680, 50}));
  EXPECT_EQ(at(above, "L2"), (Point{100 - 1280, 50}));   // the gap closed
}

TEST(ScreenChain, OrderedDescription) {
  ScreenLayout layout("H");
  layout.upsert(entry("XY", -1500, 10, Pos::leftOfHost));
  layout.upsert(entry("ABCDEFGH", -3000, 10, Pos::leftOfHost));
  layout.upsert(entry("1234ABCD", 2000, 10, Pos::rightOfHost));
  // Ids are cut to four characters and run from the outermost left screen to the right. The [host]
  // mark appears although this layout has no host entry.
  EXPECT_EQ(layout.orderedChainDescription(), "ABCD \u2192 XY \u2192 [host] \u2192 1234");
  EXPECT_EQ(ScreenLayout("H").orderedChainDescription(), "[host]");
}
