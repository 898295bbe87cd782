/*
 * Turns pointer samples into decisions: whether a shake is complete, whether the picker's cursor
 * is enlarged, whether the picker should close and which display the pointer lands on.
 * ShakeDetector::feed() adds up horizontal legs, records a long enough leg when the direction
 * flips and fires on enough recent ones. PickerCursorSizeRule runs deltas and positions through
 * separate speed meters that share one hold timer. These classes carry state from sample to
 * sample, so samples must arrive in order of time; PickerLanding keeps none.
 */
#include "Trelvani/Host/PointerGestures.h"

#include <algorithm>
#include <cmath>

namespace Trelvani {

ShakeThresholds ShakeThresholds::make(int reversalsRequired, double window, double minLegPx, double minTravelPx,
                                      double cooldown, double maxSampleJumpPx, double idleGap) {
  // The ring of legs holds at most 16, so a higher requirement could not be met; below 1 it would
  // ask for no reversal at all.
  return {std::clamp(reversalsRequired, 1, maxTrackedReversals), window, minLegPx, minTravelPx, cooldown,
          maxSampleJumpPx, idleGap};
}

double ShakeThresholds::scale(double sensitivity) {
  // Written as a negation so that NaN also takes this branch. A sensitivity of 0.5 gives 1.0, and
  // 1 or more gives 0.5, which halves the 90 px leg to 45 px.
  if (!(sensitivity > 0)) return 1.5;
  return 1.5 - std::min(1.0, sensitivity);
}

ShakeThresholds ShakeThresholds::forSensitivity(double sensitivity) {
  ShakeThresholds t = calibration();
  const double s = scale(sensitivity);
  t.minLegPx *= s;
  t.minTravelPx *= s;
  return t;
}

// Leaves lastFireTime_ alone, so neither a broken gesture nor reset() shortens the cooldown.
void ShakeDetector::clearGesture() {
  mergedTwitches_ = 0;
  legSign_ = 0;
  legPx_ = 0;
  start_ = 0;
  count_ = 0;
  lastLegIsProvisional_ = false;
}

void ShakeDetector::reset() {
  clearGesture();
  lastSampleTime_ = -std::numeric_limits<double>::infinity();
}

void ShakeDetector::setSensitivity(double sensitivity) {
  thresholds_ = ShakeThresholds::forSensitivity(sensitivity);
  reset();
}

void ShakeDetector::setThresholds(const ShakeThresholds& thresholds) {
  thresholds_ = thresholds;
  reset();
}

double ShakeDetector::pendingTravelPx() const {
  double sum = 0;
  for (int i = 0; i < count_; ++i) sum += legLengths_[static_cast<std::size_t>((start_ + i) % 16)];
  return sum;
}

double ShakeDetector::shortestLeg() const {
  if (count_ == 0) return 0;
  double least = legLengths_[static_cast<std::size_t>(start_)];
  for (int i = 1; i < count_; ++i) least = std::min(least, legLengths_[static_cast<std::size_t>((start_ + i) % 16)]);
  return least;
}

void ShakeDetector::record(double at, double length) {
  // A full ring drops its oldest leg: the start moves on by one and the new leg takes the freed
  // slot.
  if (count_ == ShakeThresholds::maxTrackedReversals) {
    start_ = (start_ + 1) % 16;
    count_ = 15;
  }
  const auto slot = static_cast<std::size_t>((start_ + count_) % 16);
  legTimes_[slot] = at;
  legLengths_[slot] = length;
  ++count_;
}

bool ShakeDetector::feed(double dx, double dy, double at) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(at)) return false;
  // Time running backwards drops the gesture and this sample's motion; later samples are measured
  // from the new time.
  if (at < lastSampleTime_) {
    clearGesture();
    lastSampleTime_ = at;
    return false;
  }
  if (at - lastSampleTime_ > thresholds_.idleGap) clearGesture();
  lastSampleTime_ = at;
  if (std::max(std::fabs(dx), std::fabs(dy)) > thresholds_.maxSampleJumpPx) {
    clearGesture();
    return false;
  }
  // A purely vertical sample neither extends nor ends a leg, but it has already renewed
  // lastSampleTime_ and so holds off the idle gap.
  if (dx == 0) return false;
  const int sign = dx > 0 ? 1 : -1;
  if (legSign_ == 0) {
    legSign_ = sign;
    legPx_ = std::fabs(dx);
    return false;
  }
  if (sign == legSign_) {
    legPx_ += std::fabs(dx);
    return false;
  }
  const double ended = legPx_;
  if (ended < thresholds_.minLegPx) {
    // A short leg right after a recorded one counts as a twitch inside that leg, which is taken
    // back and continued. With 100 px right recorded, 10 left and then 20 right, the open leg
    // becomes 20 + (100 - 10) = 110 px to the right.
    if (lastLegIsProvisional_ && count_ >= 1) {
      --count_;
      const double previous = legLengths_[static_cast<std::size_t>((start_ + count_) % 16)];
      legPx_ = std::fabs(dx) + (previous - ended);
      legSign_ = sign;
      lastLegIsProvisional_ = false;
      ++mergedTwitches_;
    } else {
      legSign_ = sign;
      legPx_ = std::fabs(dx);
    }
    return false;
  }
  record(at, ended);
  lastLegIsProvisional_ = true;
  legSign_ = sign;
  legPx_ = std::fabs(dx);
  // Leg times are the moments of reversal, so a leg expires by when it ended, not by when it
  // began.
  while (count_ > 0 && at - legTimes_[static_cast<std::size_t>(start_)] > thresholds_.window) {
    start_ = (start_ + 1) % 16;
    --count_;
  }
  const double travel = pendingTravelPx();
  // With the default thresholds, samples of +100, -100, +100 and -100 px at 0, 0.1, 0.2 and 0.3 s
  // record three legs of 100 px. The last sample reaches 300 px and fires with a span of 0.2 s.
  if (count_ >= thresholds_.reversalsRequired && travel >= thresholds_.minTravelPx) {
    if (at - lastFireTime_ >= thresholds_.cooldown) {
      lastFireTime_ = at;
      lastFire_ = ShakeFire{count_, travel, at - legTimes_[static_cast<std::size_t>(start_)], shortestLeg(),
                            mergedTwitches_};
      clearGesture();
      return true;
    }
    // A shake completed during the cooldown is used up, so it cannot fire late once the cooldown
    // ends.
    clearGesture();
  }
  return false;
}

void PickerCursorSizeRule::reset(double now) {
  lastFastAt_ = now;
  lastSpeed_ = 0;
  deltaMeter_ = positionMeter_ = Meter{};
  lastPosition_.reset();
  settled_ = false;
}

std::optional<double> PickerCursorSizeRule::step(Meter& meter, double distance, double now) const {
  // The first call only starts the clock; its distance was covered before the measured interval
  // and is left out.
  if (!meter.startedAt) {
    meter.startedAt = now;
    meter.distance = 0;
    return std::nullopt;
  }
  meter.distance += distance;
  const double elapsed = now - *meter.startedAt;
  // The second condition prevents a division by zero when the meter interval is 0.
  if (elapsed >= meterSeconds_ && elapsed > 0) {
    const double speed = meter.distance / elapsed;
    meter.startedAt = now;
    meter.distance = 0;
    return speed;
  }
  return std::nullopt;
}

void PickerCursorSizeRule::after(std::optional<double> speed, double now) {
  // Checked before the new speed is used, so a fast reading that arrives after the hold has run
  // out cannot enlarge the cursor again; that takes a reset().
  if (!(holdSeconds_ > now - lastFastAt_)) settled_ = true;
  if (speed && std::isfinite(*speed)) {
    lastSpeed_ = *speed;
    if (!settled_ && *speed >= fastSpeed_) lastFastAt_ = std::max(now, lastFastAt_);
  }
}

void PickerCursorSizeRule::noteDelta(double dx, double dy, double now) {
  after(step(deltaMeter_, std::sqrt(dx * dx + dy * dy), now), now);
}

void PickerCursorSizeRule::notePosition(Point position, double now) {
  const double d = lastPosition_ ? std::hypot(position.x - lastPosition_->x, position.y - lastPosition_->y) : 0;
  const auto speed = step(positionMeter_, d, now);
  lastPosition_ = position;
  after(speed, now);
}

bool PickerCursorSizeRule::isEnlarged(double now) const { return !settled_ && holdSeconds_ > now - lastFastAt_; }

double PickerDismissTracker::distance(Point from, const Rect& to) {
  // Each axis gives the gap to the nearer side, or 0 between the sides. A point 3 px right of and
  // 4 px below the card is 5 px away.
  const double h = std::max({0.0, to.minX() - from.x, from.x - to.maxX()});
  const double v = std::max({0.0, to.minY() - from.y, from.y - to.maxY()});
  return std::sqrt(h * h + v * v);
}

bool PickerDismissTracker::note(Point cursor, const Rect& card, double dx, double dy) {
  const double d = distance(cursor, card);
  bool dismiss = false;
  if (d == 0) {
    travelAway_ = 0;
  } else if (!lastDistance_) {
  } else if (d < *lastDistance_) {
    travelAway_ = 0;
  } else {
    // Steps that keep the same distance count too. At the default 140 px, three outward steps of
    // 50 px dismiss on the third.
    travelAway_ += std::fabs(dx) + std::fabs(dy);
    dismiss = travelAway_ >= dismissTravelPx_;
  }
  lastDistance_ = d;
  return dismiss;
}

void PickerDismissTracker::reset() {
  travelAway_ = 0;
  lastDistance_.reset();
}

PickerLanding::Result PickerLanding::displayIndex(const DesktopGeometry& geometry, FocusPlacement placement,
                                                  std::uint32_t targetDisplayId, Edge exitEdge, double height) {
  if (placement == FocusPlacement::center) {
    if (targetDisplayId == 0) return {0, false};
    const auto& displays = geometry.displays();
    for (std::size_t i = 0; i < displays.size(); ++i)
      if (displays[i].id == targetDisplayId) return {static_cast<int>(i), false};
    // The wanted display is gone: the first one is used and the result says so, unlike id 0, which
    // asks for no particular display.
    return {0, true};
  }
  return {geometry.landingDisplayIndex(exitEdge, height), false};
}

}  // namespace Trelvani
