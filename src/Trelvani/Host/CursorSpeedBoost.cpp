/*
 * Scales pointer motion in two separate ways. CursorSpeedBoost estimates speed from timed deltas
 * in feed(), arms once that speed has stayed above the idle speed long enough, and maps it to a
 * factor; decay() lets the caller end the boost when no more motion arrives. MouseCalibration
 * applies a fixed factor that it loads from the settings store and writes back on each change.
 */
#include "Trelvani/Host/CursorSpeedBoost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Trelvani {

namespace {
double bounded(double v, double lo, double hi) { return std::isnan(v) ? lo : std::max(lo, std::min(v, hi)); }
}  // namespace

void CursorSpeedBoost::configure(double maxScale, double fullSpeed, double idleSpeed, double attackSeconds,
                                 double curveExponent, double armDelay) {
  using T = CursorBoostThresholds;
  thresholds_.maxScale = bounded(maxScale, T::minMaxScale, T::maxMaxScale);
  thresholds_.idleSpeed = bounded(idleSpeed, T::minIdleSpeed, T::maxIdleSpeed);
  thresholds_.attackSeconds = bounded(attackSeconds, T::minAttack, T::maxAttack);
  // Needs the new idle speed, so it comes after it: with idle at 3000, a requested 2500 becomes
  // 3200.
  thresholds_.fullSpeed =
      std::max(bounded(fullSpeed, T::minFullSpeed, T::maxFullSpeed), thresholds_.idleSpeed + 200);
  thresholds_.curveExponent = bounded(curveExponent, T::minCurve, T::maxCurve);
  thresholds_.armDelay = bounded(armDelay, T::minArmDelay, T::maxArmDelay);
}

void CursorSpeedBoost::disarm() {
  smoothedSpeed_ = 0;
  aboveSince_.reset();
  isArmed_ = false;
}

void CursorSpeedBoost::reset() {
  disarm();
  lastAt_.reset();
}

double CursorSpeedBoost::currentScale() const {
  if (!isArmed_) return 1;
  const double range = thresholds_.fullSpeed - thresholds_.idleSpeed;
  // setThresholds() stores its values unchecked, so full speed may not exceed idle speed here.
  if (!(range > 0)) return 1;
  const double t = std::clamp((smoothedSpeed_ - thresholds_.idleSpeed) / range, 0.0, 1.0);
  if (std::isnan(t)) return 1;
  // With the default thresholds, a speed of 1650 gives t = 0.5, cubed 0.125, and a scale of 1 +
  // 0.125 * 1.5 = 1.1875.
  return 1 + std::pow(t, std::max(1.0, thresholds_.curveExponent)) * (thresholds_.maxScale - 1);
}

void CursorSpeedBoost::updateArming(double now) {
  if (smoothedSpeed_ > thresholds_.idleSpeed) {
    if (!aboveSince_) aboveSince_ = now;
    isArmed_ = now - *aboveSince_ >= thresholds_.armDelay;
  } else {
    // One sample at or below the idle speed restarts the whole arming delay.
    aboveSince_.reset();
    isArmed_ = false;
  }
}

double CursorSpeedBoost::feed(double dx, double dy, double at) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(at)) return currentScale();
  if (lastAt_) {
    const double dt = at - *lastAt_;
    if (dt > 0) {
      if (dt > thresholds_.idleGap) {
        // After a long pause the distance says nothing about the current speed, so this sample
        // only sets the new start time.
        disarm();
      } else {
        const double v = std::sqrt(dx * dx + dy * dy) / dt;
        // Rises are smoothed and falls taken at once. With dt equal to the attack time, a step
        // from 0 to 2000 reaches about 1264.
        if (v > smoothedSpeed_) {
          smoothedSpeed_ += (1 - std::exp(-dt / std::max(0.001, thresholds_.attackSeconds))) * (v - smoothedSpeed_);
        } else {
          smoothedSpeed_ = v;
        }
        updateArming(at);
      }
    }
  }
  lastAt_ = at;
  return currentScale();
}

double CursorSpeedBoost::decay(double now) {
  // lastAt_ stays, so motion resuming within idleGap still yields a speed, but arming starts over.
  if (lastAt_ && now - *lastAt_ > thresholds_.stopGap) disarm();
  return currentScale();
}

MouseCalibration::MouseCalibration(SettingsStore& store) : store_(store) {
  // A stored factor is read as a finite number and kept inside the range, so
  // that a damaged or hand-edited value cannot blow up the deltas.
  if (const auto bytes = store_.data(scaleFactorKey)) {
    const std::string text(bytes->begin(), bytes->end());
    double v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must parse: "1.5x" leaves the factor at 1.0, while "7" is clamped to 3.0.
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(v) && v > 0)
      scaleFactor_ = std::clamp(v, minFactor, maxFactor);
  }
}

void MouseCalibration::setScaleFactor(double value) {
  scaleFactor_ = bounded(value, minFactor, maxFactor);
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, scaleFactor_);
  if (error == std::errc())
    store_.setData(scaleFactorKey, std::span(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(end - text)));
}

Point MouseCalibration::scalePosition(Point p) const {
  if (scaleFactor_ == 1.0) return p;
  return {p.x * scaleFactor_, p.y * scaleFactor_};
}

std::pair<std::int64_t, std::int64_t> MouseCalibration::scaleDelta(std::int64_t x, std::int64_t y) const {
  if (scaleFactor_ == 1.0) return {x, y};
  auto scale = [&](std::int64_t v) {
    const double s = static_cast<double>(v) * scaleFactor_;
    // Casting a double beyond the 64-bit range is undefined, so values are saturated slightly
    // below the limit of about 9.22e18.
    if (s >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (s <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(s);
  };
  return {scale(x), scale(y)};
}

std::string MouseCalibration::scaleFactorFormatted() const {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", scaleFactor_);
  return text;
}

}  // namespace Trelvani
