/*
 * Declares the host's pointer rules as small state machines that the caller feeds with samples and
 * the current time. None of them reads a clock or moves a pointer; they answer through return
 * values and accessors. ShakeDetector takes its limits from ShakeThresholds and leaves the details
 * of its latest hit in a ShakeFire. The two picker classes depend on reset() to begin a fresh
 * showing, since their state otherwise carries over.
 */
#pragma once
// Small pointer rules of the host: a mouse shake, the picker's enlarged
// cursor while the pointer moves fast, dismissing the picker when the pointer
// travels away from its card, and the display a switched pointer lands on.
// Times are seconds on one monotonic clock of the caller; distances pixels.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "Trelvani/Domain/DesktopGeometry.h"
#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/Geometry.h"
#include "Trelvani/Protocol/FocusMessages.h"

namespace Trelvani {

struct ShakeThresholds {
  static constexpr int maxTrackedReversals = 16;

  int reversalsRequired = 3;
  // Recorded legs that ended longer ago than this are forgotten.
  double window = 0.5;
  double minLegPx = 90;
  double minTravelPx = 300;
  double cooldown = 0.2;
  // A larger step on either axis is taken as a jump rather than a hand movement and drops the
  // gesture.
  double maxSampleJumpPx = 600;
  double idleGap = 0.2;

  static ShakeThresholds make(int reversalsRequired, double window, double minLegPx, double minTravelPx,
                              double cooldown, double maxSampleJumpPx, double idleGap);
  static ShakeThresholds calibration() { return {}; }
  static double scale(double sensitivity);
  static ShakeThresholds forSensitivity(double sensitivity);
  bool operator==(const ShakeThresholds&) const = default;
};

struct ShakeFire {
  int reversals = 0;
  double travelPx = 0;
  // Runs from the end of the oldest counted leg to the firing sample, so the time spent on that
  // first leg is not included.
  double spanSeconds = 0;
  double shortestLegPx = 0;
  int mergedTwitches = 0;
  bool operator==(const ShakeFire&) const = default;
};

// Legs live in a ring: start_ is the oldest slot and count_ the number in use, in both arrays
// alike. The leg still being drawn is kept apart in legSign_ and legPx_ and does not count as
// pending until the direction flips.
class ShakeDetector {
 public:
  explicit ShakeDetector(ShakeThresholds thresholds = ShakeThresholds::calibration()) : thresholds_(thresholds) {}
  static ShakeDetector withSensitivity(double sensitivity) {
    return ShakeDetector(ShakeThresholds::forSensitivity(sensitivity));
  }

  // True exactly when this sample completes a shake.
  bool feed(double dx, double dy, double at);
  // Replaces all thresholds, not just the two that scale, and drops the gesture in progress.
  void setSensitivity(double sensitivity);
  void setThresholds(const ShakeThresholds& thresholds);
  void reset();

  int pendingReversals() const { return count_; }
  double pendingTravelPx() const;
  // Survives reset() and later gestures until the next shake replaces it.
  const std::optional<ShakeFire>& lastFire() const { return lastFire_; }
  const ShakeThresholds& thresholds() const { return thresholds_; }

 private:
  void clearGesture();
  void record(double at, double length);
  double shortestLeg() const;

  ShakeThresholds thresholds_;
  int legSign_ = 0;
  double legPx_ = 0;
  std::array<double, ShakeThresholds::maxTrackedReversals> legTimes_{};
  std::array<double, ShakeThresholds::maxTrackedReversals> legLengths_{};
  int start_ = 0;
  int count_ = 0;
  // True while the newest recorded leg can still be reopened by a short twitch. A merge clears it,
  // so a second twitch in the same leg is not merged.
  bool lastLegIsProvisional_ = false;
  double lastSampleTime_ = -std::numeric_limits<double>::infinity();
  // Minus infinity lets the first shake pass the cooldown whatever the clock's starting point.
  double lastFireTime_ = -std::numeric_limits<double>::infinity();
  std::optional<ShakeFire> lastFire_;
  int mergedTwitches_ = 0;
};

class PickerCursorSizeRule {
 public:
  PickerCursorSizeRule(double fastSpeed = 800.0, double holdSeconds = 0.25, double meterSeconds = 0.05)
      : fastSpeed_(fastSpeed), holdSeconds_(holdSeconds), meterSeconds_(meterSeconds) {}

  // Must be called when the picker appears: it counts as a fast moment, so the cursor starts
  // enlarged and stays so for at least the hold time unless a sample settles it.
  void reset(double now);
  void noteDelta(double dx, double dy, double now);
  void notePosition(Point position, double now);
  bool isEnlarged(double now) const;
  double lastSpeed() const { return lastSpeed_; }

 private:
  struct Meter {
    std::optional<double> startedAt;
    double distance = 0;
  };
  std::optional<double> step(Meter& meter, double distance, double now) const;
  void after(std::optional<double> speed, double now);

  double fastSpeed_, holdSeconds_, meterSeconds_;
  double lastFastAt_ = 0;
  double lastSpeed_ = 0;
  // Kept apart so that one movement reported both as a delta and as a position is not added up
  // twice.
  Meter deltaMeter_, positionMeter_;
  std::optional<Point> lastPosition_;
  // Once set, the cursor stays at normal size until reset(), however fast the pointer moves.
  bool settled_ = false;
};

class PickerDismissTracker {
 public:
  explicit PickerDismissTracker(double dismissTravelPx = 140.0) : dismissTravelPx_(dismissTravelPx) {}
  // True when the pointer has travelled far enough away from the card.
  bool note(Point cursor, const Rect& card, double dx, double dy);
  void reset();
  static double distance(Point from, const Rect& to);

 private:
  double dismissTravelPx_;
  double travelAway_ = 0;
  // Empty until the first sample, which therefore has nothing to compare with and adds no travel.
  std::optional<double> lastDistance_;
};

namespace PickerLanding {
struct Result {
  int index = 0;
  bool fellBack = false;
  bool operator==(const Result&) const = default;
};
Result displayIndex(const DesktopGeometry& geometry, FocusPlacement placement, std::uint32_t targetDisplayId,
                    Edge exitEdge, double height);
}  // namespace PickerLanding

}  // namespace Trelvani
