/*
 * Checks the pointer rules by feeding them made-up movements and times, so no test waits or needs
 * a real pointer. ShakeDetector turns horizontal back-and-forth strokes into a single fire, with
 * limits taken from ShakeThresholds. The picker rules decide how long the cursor stays large, when
 * moving away dismisses the card and on which display the picker lands. The detector, the size
 * rule and the dismiss tracker keep state between calls, so the order of the samples matters and
 * separate cases use fresh objects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Trelvani/Host/PointerGestures.h"

using namespace Trelvani;

TEST(ShakeDetector, FiresOnThreeLegsAndRespectsTheCooldown) {
  ShakeDetector d;
  EXPECT_FALSE(d.feed(100, 0, 0.00));
  EXPECT_FALSE(d.feed(-120, 0, 0.01));
  EXPECT_FALSE(d.feed(100, 0, 0.02));
  EXPECT_EQ(d.pendingReversals(), 2);
  EXPECT_TRUE(d.feed(-100, 0, 0.03));
  const ShakeFire fire = *d.lastFire();
  EXPECT_EQ(fire.reversals, 3);
  // The travel is 100 + 120 + 100 = 320: the stroke that brings the third reversal has only begun
  // and is not counted.
  EXPECT_EQ(fire.travelPx, 320);
  EXPECT_NEAR(fire.spanSeconds, 0.02, 1e-12);
  EXPECT_EQ(fire.shortestLegPx, 100);
  EXPECT_EQ(fire.mergedTwitches, 0);
  EXPECT_EQ(d.pendingReversals(), 0);
  // The same gesture within the cooldown clears without firing.
  EXPECT_FALSE(d.feed(100, 0, 0.04));
  EXPECT_FALSE(d.feed(-120, 0, 0.05));
  EXPECT_FALSE(d.feed(100, 0, 0.06));
  EXPECT_FALSE(d.feed(-100, 0, 0.07));
  // Reversals made during the cooldown are dropped, so they cannot add up to a late fire once it
  // ends.
  EXPECT_EQ(d.pendingReversals(), 0);
  EXPECT_NEAR(d.lastFire()->spanSeconds, 0.02, 1e-12);
}

TEST(ShakeDetector, TwitchesPausesJumpsAndVerticalMotion) {
  ShakeDetector d;
  // A 40 px twitch against the stroke is merged into it.
  d.feed(100, 0, 0.00);
  d.feed(-120, 0, 0.01);
  // Counted as a stroke of its own, this movement would add two reversals, at 0.02 and 0.03.
  // Merged, it leaves reversals at 0.01, 0.04 and 0.05, and the third one fires.
  d.feed(40, 0, 0.02);
  d.feed(-60, 0, 0.03);
  d.feed(100, 0, 0.04);
  EXPECT_TRUE(d.feed(-100, 0, 0.05));
  EXPECT_EQ(d.lastFire()->mergedTwitches, 1);

  ShakeDetector p;
  p.feed(100, 0, 1.0);
  p.feed(-120, 0, 1.01);
  EXPECT_EQ(p.pendingReversals(), 1);
  p.feed(100, 0, 1.5);  // after a pause: a new gesture
  EXPECT_EQ(p.pendingReversals(), 0);
  p.feed(-120, 0, 1.51);
  p.feed(700, 0, 1.52);  // a jump
  EXPECT_EQ(p.pendingReversals(), 0);
  // A value that is not a number must not fire.
  EXPECT_FALSE(p.feed(NAN, 0, 1.53));
  p.feed(100, 0, 1.0);  // back in time: the gesture starts over
  EXPECT_EQ(p.pendingReversals(), 0);

  ShakeDetector v;
  // Strokes of 200 px are long enough, but they have no horizontal part, so direction changes in y
  // do not count.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(v.feed(0, i % 2 ? 200 : -200, i * 0.01));
}

TEST(ShakeThresholds, SensitivityAndClamps) {
  // Sensitivity is limited to 0 through 1, and a higher value gives a smaller scale and so an
  // easier shake. NaN is treated like 0, the least sensitive end.
  EXPECT_EQ(ShakeThresholds::scale(-1), 1.5);
  EXPECT_EQ(ShakeThresholds::scale(0), 1.5);
  EXPECT_EQ(ShakeThresholds::scale(0.5), 1.0);
  EXPECT_EQ(ShakeThresholds::scale(1), 0.5);
  EXPECT_EQ(ShakeThresholds::scale(3), 0.5);
  EXPECT_EQ(ShakeThresholds::scale(NAN), 1.5);
  EXPECT_EQ(ShakeThresholds::forSensitivity(1).minLegPx, 45);
  // The required reversals are kept between 1 and 16.
  EXPECT_EQ(ShakeThresholds::make(0, 0.5, 90, 300, 0.2, 600, 0.2).reversalsRequired, 1);
  EXPECT_EQ(ShakeThresholds::make(40, 0.5, 90, 300, 0.2, 600, 0.2).reversalsRequired, 16);
}

TEST(PickerCursorSizeRule, EnlargedWhileFastThenSettles) {
  PickerCursorSizeRule r(1000, 0.5, 0.1);
  r.reset(10);
  // The 0.5 s hold starts at the reset, so it covers 10.4 and is over at exactly 10.5. One pixel
  // in 0.2 s is 5 px/s, far below the limit of 1000.
  EXPECT_TRUE(r.isEnlarged(10.4));
  // A slow period does not extend it.
  r.noteDelta(1, 0, 10.0);
  r.noteDelta(1, 0, 10.2);
  EXPECT_FALSE(r.isEnlarged(10.5));
  // Fast periods within the hold keep it enlarged.
  PickerCursorSizeRule f(1000, 0.5, 0.1);
  f.reset(0);
  // 200 px every 0.1 s is 2000 px/s, twice the limit, which carries the enlargement well past the
  // first 0.5 s.
  for (int i = 0; i <= 20; ++i) f.notePosition({i * 200.0, 0}, i * 0.1);
  EXPECT_TRUE(f.isEnlarged(2.0));
  EXPECT_GE(f.lastSpeed(), 1000);
  // Once settled, fast motion does not enlarge it again.
  PickerCursorSizeRule s(1000, 0.5, 0.1);
  s.reset(0);
  // This first sample comes at 1.0, after the hold has run out. The next one moves at 500 / 0.2 =
  // 2500 px/s and still changes nothing until another reset.
  s.noteDelta(0, 0, 1.0);
  s.noteDelta(500, 0, 1.2);
  EXPECT_FALSE(s.isEnlarged(1.2));
}

TEST(PickerDismissTracker, DistanceAndTravelAway) {
  const Rect card{{0, 0}, {100, 50}};
  // The point lies 3 px right of and 4 px below the card's corner, which gives 5. A point on the
  // border has distance 0.
  EXPECT_EQ(PickerDismissTracker::distance({103, 54}, card), 5);
  EXPECT_EQ(PickerDismissTracker::distance({100, 20}, card), 0);
  PickerDismissTracker t(30);
  EXPECT_FALSE(t.note({110, 20}, card, 10, 0));  // first outside: only remembered
  EXPECT_FALSE(t.note({120, 20}, card, 10, 0));
  EXPECT_FALSE(t.note({115, 20}, card, -5, 0));  // back towards the card resets
  // Counting begins again from 115: 10, 20, then 30, which meets the limit. Without the reset the
  // earlier 10 would have dismissed the card at 135 already.
  EXPECT_FALSE(t.note({125, 20}, card, 10, 0));
  EXPECT_FALSE(t.note({135, 20}, card, 10, 0));
  EXPECT_TRUE(t.note({145, 20}, card, 10, 0));
}

TEST(PickerLanding, CentreByIdElseFallBackAndEdgesByHeight) {
  const DesktopGeometry g({Display{7, Rect{{0, 0}, {1920, 1080}}, true, 1.0}, Display{9, Rect{{1920, 0}, {1280, 1024}}, false, 1.0}});
  EXPECT_EQ(PickerLanding::displayIndex(g, FocusPlacement::center, 9, Edge::left, 0), (PickerLanding::Result{1, false}));
  // Id 0 picks the first display without setting the fallback flag; an id that no display has,
  // such as 5, picks the same one but sets it.
  EXPECT_EQ(PickerLanding::displayIndex(g, FocusPlacement::center, 0, Edge::left, 0), (PickerLanding::Result{0, false}));
  // With edge placement the id 9 plays no part: the edge and the height choose the display.
  EXPECT_EQ(PickerLanding::displayIndex(g, FocusPlacement::center, 5, Edge::left, 0), (PickerLanding::Result{0, true}));
  EXPECT_EQ(PickerLanding::displayIndex(g, FocusPlacement::edge, 9, Edge::right, 500),
            (PickerLanding::Result{g.landingDisplayIndex(Edge::right, 500), false}));
}
