/*
 * Pins the numbers and texts that a set of pointer, screen-switch, menu and layout rules must
 * produce. Time is passed in as plain seconds or dates, so nothing waits on a real clock. The
 * speed boost carries state from one feed to the next, so the order of its calls matters. The
 * calibration test goes through a file-backed store in a temporary folder, while the layout test
 * builds indexes from entries and connections and then queries them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/CursorSpeedBoost.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Host/Domain/LayoutRouteIndex.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"
#include "Trelvani/Host/SwitchLanding.h"

using namespace Trelvani;

TEST(CursorSpeedBoost, ArmsAfterTheDelayAndFollowsTheCurve) {
  CursorSpeedBoost b;
  double t = 0, scale = 1;
  // 50 px every 10 ms is 5000 px/s: nothing during the arm delay, then the full factor.
  b.feed(0, 0, t);
  // The loop ends at about 0.74 s, still inside the arm delay; the five samples after it run to
  // about 0.79 s and cross it.
  while (t < 0.74) {
    t += 0.01;
    scale = b.feed(50, 0, t);
    EXPECT_EQ(scale, 1.0) << t;
  }
  for (int i = 0; i < 5; ++i) scale = b.feed(50, 0, t += 0.01);
  EXPECT_TRUE(b.isArmed());
  EXPECT_NEAR(scale, 2.5, 1e-9);
  // A falling speed is taken at once: halfway between idle and full gives 1 + 0.5^3 * 1.5.
  EXPECT_NEAR(b.feed(16.5, 0, t += 0.01), 1.1875, 1e-9);
  // 8 px in 10 ms is 800 px/s, too slow for the curve to add anything.
  EXPECT_EQ(b.feed(8, 0, t += 0.01), 1.0);
  // A long pause disarms; so does decay after the stop gap.
  b.feed(50, 0, t += 0.01);
  // The 0.4 s gap clears the smoothed speed too, although this very sample carries 50 px of
  // movement.
  b.feed(50, 0, t += 0.4);
  EXPECT_FALSE(b.isArmed());
  EXPECT_EQ(b.smoothedSpeed(), 0);
  EXPECT_EQ(b.decay(t + 1), 1.0);

  // A rise follows the attack smoothing: one time constant gives about 63 %.
  CursorSpeedBoost r;
  r.feed(0, 0, 0);
  // 45 px in 45 ms is 1000 px/s. With a 45 ms time constant the smoothed speed climbs from 0 to
  // about 632 px/s.
  r.feed(45, 0, 0.045);
  EXPECT_NEAR(r.smoothedSpeed(), 1000 * (1 - std::exp(-1.0)), 1e-6);
  EXPECT_EQ(r.feed(NAN, 0, 0.05), 1.0);
}

TEST(CursorSpeedBoost, ConfigureClampsIntoTheBounds) {
  CursorSpeedBoost b;
  // Values outside the range move to its edge: scale 10 becomes 5, attack 0.001 becomes 0.01,
  // exponent 9 becomes 6 and delay -1 becomes 0.
  b.configure(10, 700, 1000, 0.001, 9, -1);
  EXPECT_EQ(b.thresholds().maxScale, 5.0);
  EXPECT_EQ(b.thresholds().fullSpeed, 1200);
  EXPECT_EQ(b.thresholds().attackSeconds, 0.01);
  EXPECT_EQ(b.thresholds().curveExponent, 6);
  EXPECT_EQ(b.thresholds().armDelay, 0);
  // NaN compares false with every number, so a clamp built on comparisons alone can let it
  // through.
  b.configure(NAN, NAN, NAN, NAN, NAN, NAN);
  EXPECT_TRUE(std::isfinite(b.thresholds().maxScale));
}

TEST(MouseCalibration, StepsClampsAndPersists) {
  TestSupport::TempDir dir;
  FileSettingsStore store(std::filesystem::path(dir.path()) / "werte.json");
  // Writes raw text past the setter, so the range has to be enforced when a new MouseCalibration
  // reads the store.
  auto put = [&](const std::string& text) {
    store.setData(MouseCalibration::scaleFactorKey,
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(MouseCalibration(store).scaleFactor(), 1.0);
  // Zero counts as no usable value and gives the neutral 1.0; it is not raised to the lower bound
  // of 0.1.
  put("0");
  EXPECT_EQ(MouseCalibration(store).scaleFactor(), 1.0);
  // A stored value beyond the range (or not finite) never reaches the deltas unclamped.
  put("1e300");
  EXPECT_EQ(MouseCalibration(store).scaleFactor(), 3.0);
  put("inf");
  EXPECT_EQ(MouseCalibration(store).scaleFactor(), 1.0);
  MouseCalibration c(store);
  c.setScaleFactor(3.0);
  c.increaseScale();
  EXPECT_EQ(c.scaleFactor(), 3.0);
  c.setScaleFactor(0.1);
  c.decreaseScale();
  EXPECT_EQ(c.scaleFactor(), 0.1);
  c.setScaleFactor(1.5);
  EXPECT_EQ(MouseCalibration(store).scaleFactor(), 1.5);
  // 3 * 1.5 is 4.5 and becomes 4, and -4.5 becomes -4, so both directions move equally far.
  // Rounding down would give -5 for the second.
  EXPECT_EQ(c.scaleDelta(3, -3), (std::pair<std::int64_t, std::int64_t>{4, -4}));
  EXPECT_EQ(c.scalePosition({2, 4}), (Point{3, 6}));
  EXPECT_EQ(c.scaleFactorFormatted(), "1.50x");
  c.resetScale();
  EXPECT_EQ(c.scaleDelta(7, 9), (std::pair<std::int64_t, std::int64_t>{7, 9}));
}

TEST(SwitchLanding, InsetOffsetAndX) {
  // The expected values fit the second argument plus 55, capped at a third of the width: 65 + 55 =
  // 120, but 300 / 3 = 100 is smaller.
  EXPECT_EQ(SwitchLanding::inset(300, 65), 100);
  EXPECT_EQ(SwitchLanding::inset(1920, 65), 120);
  EXPECT_EQ(SwitchLanding::inset(1920, 100), 155);
  EXPECT_EQ(SwitchLanding::offset(1920, 65, 40, false), 120);
  EXPECT_EQ(SwitchLanding::offset(1920, 65, 40, true), 160);
  // The offset stays between the inset and its mirror image: 120 + 5000 is cut to 1920 - 120 =
  // 1800. Negative and NaN extras fall back to the inset.
  EXPECT_EQ(SwitchLanding::offset(1920, 65, 5000, true), 1800);
  EXPECT_EQ(SwitchLanding::offset(1920, 65, -10, true), 120);
  EXPECT_EQ(SwitchLanding::offset(1920, 65, NAN, true), 120);
  // Leaving by the left edge lands near the right side of the next screen, at 1920 - 120, and the
  // other way round. A vertical switch lands in the middle.
  EXPECT_EQ(SwitchLanding::x(Edge::left, 1920, 120), 1800);
  EXPECT_EQ(SwitchLanding::x(Edge::right, 1920, 120), 120);
  EXPECT_EQ(SwitchLanding::x(Edge::top, 1920, 120), 960);
}

TEST(SwitchDrill, GrammarAndCycle) {
  using K = SwitchDrill::Step::Kind;
  const auto d = SwitchDrill::parse("3:kbd-left,kbd-right");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->interval, 3);
  EXPECT_EQ(d->steps.size(), 2u);
  EXPECT_EQ(d->steps[0].label(), "kbd-left");
  // Keywords ignore case and the spaces around a step are dropped, but a picked name keeps its own
  // case and inner space.
  const auto p = SwitchDrill::parse("10: Edge-Left , PICK:Studio Mac");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->steps[0], (SwitchDrill::Step{K::edge, Edge::left, {}}));
  EXPECT_EQ(p->steps[1].name, "Studio Mac");
  for (const char* bad : {"2.5:home", "5:home,", "5:", "5:kbd-up", "five:home", "home", "5:pick:", " 5:home", "nan:home"})
    EXPECT_FALSE(SwitchDrill::parse(bad)) << bad;
  const auto three = SwitchDrill::parse("4:home,kbd-left,edge-right");
  // Step numbers wrap round: 3 modulo 3 steps is the first step again.
  EXPECT_EQ(three->step(3), three->steps[0]);
  EXPECT_EQ((SwitchDrill::Step{K::keyboard, Edge::top, {}}).label(), "kbd-top");
}

TEST(StatusMenuPolicy, ClientsKeepOnlyTheSetUp) {
  using E = StatusMenuPolicy::Entry;
  using V = StatusMenuPolicy::Visibility;
  for (E e : StatusMenuPolicy::allEntries) {
    EXPECT_EQ(StatusMenuPolicy::visibility(e, ConnectionRole::host), V::shown);
    EXPECT_EQ(StatusMenuPolicy::visibility(e, ConnectionRole::off), V::shown);
  }
  EXPECT_EQ(StatusMenuPolicy::visibility(E::setup, ConnectionRole::client), V::shown);
  EXPECT_EQ(StatusMenuPolicy::visibility(E::revealInFinder, ConnectionRole::client), V::optionKeyOnly);
  EXPECT_EQ(StatusMenuPolicy::visibility(E::updates, ConnectionRole::client), V::absent);
  EXPECT_EQ(errorDescription(EventCaptureError::alreadyCapturing), "Die Eingabeerfassung läuft bereits.");
}

namespace {
ScreenPosition entry(std::string id, std::optional<std::string> pin = std::nullopt) {
  ScreenPosition e;
  e.deviceId = std::move(id);
  e.pin = std::move(pin);
  e.relativePosition = ScreenPosition::RelativePosition::rightOfHost;
  return e;
}
}  // namespace

TEST(LayoutRouteIndex, RoutesPinsAndSeenMarks) {
  const std::string a = "00000000-0000-0000-0000-00000000000A", b = "00000000-0000-0000-0000-00000000000B";
  const std::string nameId = Device::generateDeviceUUID("Studio").text();
  // Both derive the same alias: it belongs to the smaller connection id.
  const LayoutRouteIndex shared({}, "HOST", {{b, "Studio", "X"}, {a, "Studio", "Y"}});
  EXPECT_EQ(shared.connectionForAlias.at(nameId), a);

  // An entry with pin X and two connections with pin X: the exact one wins.
  LayoutRouteIndex exact({entry(b, "X")}, "HOST", {{a, "m1", "X"}, {b, "m2", "X"}});
  EXPECT_EQ(exact.connection(b), b);
  LayoutRouteIndex first({entry("E", "X")}, "HOST", {{b, "m2", "X"}, {a, "m1", "X"}});
  EXPECT_EQ(first.connection("E"), a);

  auto superseded = entry("S", "X");
  superseded.supersededBy = "Z";
  auto hostish = entry("H2");
  hostish.relativePosition = ScreenPosition::RelativePosition::host;
  // The host's own id, an entry placed as host and a superseded entry are left out. P stays known
  // by its pin Q, but no connection carries that pin.
  LayoutRouteIndex idx({entry("HOST", "X"), hostish, superseded, entry(nameId), entry("P", "Q")}, "HOST",
                       {{a, "Studio", "X"}});
  EXPECT_EQ(idx.entryOrder, std::vector<std::string>{nameId});
  EXPECT_EQ(idx.connection("P"), std::nullopt);
  EXPECT_FALSE(idx.entryPins.count("S"));
  EXPECT_FALSE(idx.entryPins.count("HOST"));
  EXPECT_EQ(idx.entries(a), std::vector<std::string>{nameId});
  EXPECT_TRUE(idx.routesTogether(nameId, a));
  EXPECT_TRUE(idx.pinConflict("P", a));
  EXPECT_TRUE(idx.pinConflict(a, "P"));
  // A conflict needs a pin on both sides that differ, such as Q against X; this entry has none.
  EXPECT_FALSE(idx.pinConflict(nameId, a));
  EXPECT_FALSE(idx.pinConflict("P", "nobody"));
  EXPECT_TRUE(idx.conflicts("P", a));
  EXPECT_FALSE(idx.conflicts(nameId, a));

  const Date now = Date{} + std::chrono::seconds(1'800'000'000);
  auto seen = entry(nameId);
  EXPECT_EQ(idx.entriesToMarkSeen({seen}, {a}, now, 60), std::vector<std::string>{nameId});
  seen.lastMatched = addingSeconds(now, -30);
  EXPECT_TRUE(idx.entriesToMarkSeen({seen}, {a}, now, 60).empty());
  // The interval is inclusive: 30 s before now plus 30 s after makes exactly 60.
  EXPECT_EQ(idx.entriesToMarkSeen({seen}, {a}, addingSeconds(now, 30), 60), std::vector<std::string>{nameId});
  EXPECT_TRUE(idx.entriesToMarkSeen({seen}, {}, now, 0).empty());
}
