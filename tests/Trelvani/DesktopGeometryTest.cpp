/*
 * Checks how a desktop of several displays is ordered, searched and crossed: which display is
 * primary, which one holds or is nearest to a point, where stray points are pulled back to, and
 * which display a pointer lands on. The constructor moves the primary to index 0, and the lookups
 * return such indexes, not display ids. Most tests use threeDisplays, whose uneven heights leave
 * gaps beside the taller screens. NaN and infinity run through many of the calls, which have to
 * answer with a usable value or none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Trelvani/Domain/DesktopGeometry.h"

using namespace Trelvani;

namespace {

// Primary 0 at (0, 0, 1920, 1080), 1 to its right and taller, 2 to its left and lower.
DesktopGeometry threeDisplays() {
  // Ids 1 to 3 sit at indexes 0 to 2, so mixing up the two shows at once. The last display spans
  // heights 200 to 1224, which decides several edge cases below.
  return DesktopGeometry({
      Display{1, Rect{{0, 0}, {1920, 1080}}, true, 1.0},
      Display{2, Rect{{1920, 0}, {2560, 1440}}, false, 1.25},
      Display{3, Rect{{-1280, 200}, {1280, 1024}}, false, 2.0},
  });
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(DesktopGeometry, PrimaryComesFirst) {
  Display a{10, Rect{{-100, 0}, {100, 100}}, false, 1};
  Display b{11, Rect{{0, 0}, {100, 100}}, false, 1};
  Display c{12, Rect{{100, 0}, {100, 100}}, true, 1};
  // The flagged display comes last in the input and has to move to the front, while the others
  // keep their order.
  DesktopGeometry flagged({a, b, c});
  EXPECT_EQ(flagged.displays()[0].id, 12u);
  EXPECT_TRUE(flagged.displays()[0].isPrimary);
  EXPECT_EQ(flagged.displays()[1].id, 10u);
  EXPECT_FALSE(flagged.displays()[1].isPrimary);
  EXPECT_EQ(DesktopGeometry({a, b}).primary().id, 11u);       // origin (0, 0)
  Display a2 = a;
  a2.frame.origin.x = -50;
  EXPECT_EQ(DesktopGeometry({a, a2}).primary().id, 10u);      // neither: the first
  EXPECT_EQ(DesktopGeometry::single(Rect{{0, 0}, {800, 600}}).primary().scale, 2.0);
}

TEST(DesktopGeometry, LookupsAndContainment) {
  DesktopGeometry g = threeDisplays();
  EXPECT_FALSE(g.indexOfDisplayId(0));
  EXPECT_EQ(g.indexOfDisplayId(3), 2);
  EXPECT_FALSE(g.indexOfDisplayId(99));
  DesktopGeometry withZero({Display{0, Rect{{0, 0}, {10, 10}}, true, 1}});
  // Id 0 never matches, even when a display carries it.
  EXPECT_FALSE(withZero.indexOfDisplayId(0));

  // Containment is tried half-open first, so x = 1920 belongs only to the display starting there.
  // At 1920 + 2560 = 4480 no display contains the point that way, and the closed sides decide.
  EXPECT_EQ(g.displayIndexAt({1920, 100}), 1);           // shared side belongs to the right display
  EXPECT_EQ(g.displayIndexAt({4480, 100}), 1);           // outer right side, closed
  EXPECT_FALSE(g.displayIndexStrictlyContaining({4480, 100}));
  EXPECT_TRUE(g.isOnDesktop({4480, 100}));
  EXPECT_FALSE(g.isOnDesktop({0, 1300}));
  EXPECT_FALSE(g.isOnDesktop({kNaN, 10}));
  // On a shared bottom corner the preferred display wins when it touches the point.
  DesktopGeometry stacked({Display{1, Rect{{0, 0}, {100, 100}}, true, 1}, Display{2, Rect{{100, 0}, {100, 100}}, false, 1}});
  EXPECT_EQ(stacked.displayIndexAt({100, 100}), 0);
  EXPECT_EQ(stacked.displayIndexAt({100, 100}, 1), 1);
  EXPECT_EQ(stacked.displayIndexAt({100, 100}, 7), 0);   // an invalid preference is ignored
}

TEST(DesktopGeometry, NearestDisplay) {
  // From x = 150 both displays are 50 away; from 160 it is 60 to the first and 40 to the second.
  DesktopGeometry g({Display{1, Rect{{0, 0}, {100, 100}}, true, 1}, Display{2, Rect{{200, 0}, {100, 100}}, false, 1}});
  EXPECT_EQ(g.nearestDisplayIndex({150, 50}), 0);   // equally far: lower index
  EXPECT_EQ(g.nearestDisplayIndex({160, 50}), 1);
  EXPECT_EQ(g.nearestDisplayIndex({kNaN, kNaN}), 0);
}

TEST(DesktopGeometry, ConstrainAndWarpStayOnTheDesktop) {
  DesktopGeometry g = threeDisplays();
  // The gap below display 0 beside the taller display 1.
  Point c = g.constrain({1000, 1200}, {1000, 500});
  EXPECT_EQ(c, (Point{1000, 1079}));
  EXPECT_EQ(g.constrain({100, 100}, {0, 0}), (Point{100, 100}));
  // With several displays the result ends one short of the far corner, 4480 - 1 = 4479 and 1440 -
  // 1 = 1439. A lone display keeps its closed side, hence 800 and 600 below.
  EXPECT_EQ(g.warpSafe({5000, 5000}), (Point{4479, 1439}));
  DesktopGeometry one = DesktopGeometry::single(Rect{{0, 0}, {800, 600}});
  EXPECT_EQ(one.warpSafe({5000, 5000}), (Point{800, 600}));
  EXPECT_EQ(one.constrain({900, 700}, {10, 10}), (Point{800, 600}));

  // Values that are not numbers or infinite never come out of these.
  for (Point bad : {Point{kNaN, kNaN}, Point{kInf, -kInf}, Point{kNaN, 5}}) {
    for (Point r : {g.constrain(bad, {100, 100}), g.constrain({50, 50}, bad), g.warpSafe(bad), one.warpSafe(bad),
                    one.constrain(bad, bad), DesktopGeometry::clampClosed(bad, Rect{{0, 0}, {10, 10}})}) {
      EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << r.x << "," << r.y;
      // Either desktop will do, because the results come from both, and the small clamp rectangle
      // lies inside each.
      EXPECT_TRUE(g.isOnDesktop(r) || one.isOnDesktop(r));
    }
  }
}

TEST(DesktopGeometry, OuterEdge) {
  DesktopGeometry g = threeDisplays();
  EXPECT_FALSE(g.outerEdge({0.5, 500}, 2));   // display 2 lies beyond the left side there
  // At height 100 the left neighbour, which starts at 200, does not cover this side, so the same x
  // that was an inner side at 500 is now an outer edge.
  EXPECT_EQ(g.outerEdge({0.5, 100}, 2), (DesktopGeometry::EdgeHit{Edge::left, 0}));
  EXPECT_EQ(g.outerEdge({4479, 700}, 2), (DesktopGeometry::EdgeHit{Edge::right, 1}));
  EXPECT_EQ(g.outerEdge({500, 0}, 2), (DesktopGeometry::EdgeHit{Edge::top, 0}));
  EXPECT_EQ(g.outerEdge({500, 1079}, 2), (DesktopGeometry::EdgeHit{Edge::bottom, 0}));
  EXPECT_FALSE(g.outerEdge({500, 500}, 2));
  EXPECT_FALSE(g.outerEdge({kNaN, 500}, 2));
}

TEST(DesktopGeometry, TransferHeightAndLanding) {
  DesktopGeometry g = threeDisplays();
  // The height is scaled to that of the primary: 720 / 1440 * 1080 = 540.
  EXPECT_EQ(g.transferHeight({3000, 720}), 540);
  EXPECT_EQ(g.transferHeight({100, 333}), 333);              // primary passes through
  EXPECT_EQ(g.transferHeight({3000, 1440}), 1080);
  EXPECT_EQ(g.transferHeight({-5000, 9999}), 9999);          // off the desktop passes through
  DesktopGeometry flat({Display{1, Rect{{0, 0}, {100, 100}}, true, 1}, Display{2, Rect{{100, 0}, {100, 0}}, false, 1}});
  // A display without height would mean dividing by zero; the answer has to be 0.
  EXPECT_EQ(flat.transferHeight({150, 0}), 0);
  EXPECT_EQ(g.transferHeight({3000, kNaN}), 0);
  EXPECT_EQ(g.transferHeight({3000, kInf}), 1080);

  // The pointer comes in on the side opposite the edge: left lands on the rightmost display and
  // right on the leftmost one that spans the height. Right at 500 gives index 2, but at 150 that
  // display has not begun yet and index 0 takes over. A height of -50 or NaN ends up there as
  // well.
  struct Case {
    Edge edge;
    double height;
    int display;
  } cases[] = {{Edge::left, 500, 1}, {Edge::right, 500, 2}, {Edge::top, 500, 0}, {Edge::bottom, 500, 0},
               {Edge::right, 150, 0}, {Edge::left, 5000, 1}, {Edge::right, -50, 0}, {Edge::right, kNaN, 0},
               {Edge::left, kInf, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(g.landingDisplayIndex(c.edge, c.height), c.display) << description(c.edge) << " " << c.height;
  // A height of 5000 clamps to 1079.5, which display 2 (200 to 1224) spans.
  EXPECT_EQ(g.landingDisplayIndex(Edge::right, 5000), 2);
}

TEST(DesktopGeometry, ExcursionAndLogDescription) {
  DesktopGeometry g = threeDisplays();
  EXPECT_EQ(g.excursion({10, 10}, 0), (DesktopGeometry::Excursion{}));
  // The point lies 5 left of the display and 1100 - 1080 = 20 below it; the two sides it does not
  // cross stay 0.
  EXPECT_EQ(g.excursion({-5, 1100}, 0), (DesktopGeometry::Excursion{5, 0, 0, 20}));
  EXPECT_EQ(g.excursion({kNaN, kNaN}, 0), (DesktopGeometry::Excursion{}));
  EXPECT_EQ(g.logDescription(), "1:0,0,1920x1080@1;2:1920,0,2560x1440@1.25;3:-1280,200,1280x1024@2");
  // Coordinates lose their fraction toward zero, so -0.5 prints as 0 and 10.9 as 10. Only the
  // first ten characters are compared, up to the infinite width.
  DesktopGeometry odd({Display{7, Rect{{-0.5, 10.9}, {kInf, 1e300}}, true, kNaN}});
  EXPECT_EQ(odd.logDescription().substr(0, 10), "7:0,10,inf");
}
