#pragma once
// Pointer scaling on the host: a boost for motion that stays fast for a
// while, and the user's own scale factor for pointer motion.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Trelvani/Domain/Geometry.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

struct CursorBoostThresholds {
  static constexpr double minMaxScale = 1.2, maxMaxScale = 5.0;
  static constexpr double minFullSpeed = 600, maxFullSpeed = 8000;
  static constexpr double minIdleSpeed = 0, maxIdleSpeed = 3000;
  static constexpr double minAttack = 0.01, maxAttack = 0.4;
  static constexpr double minCurve = 1, maxCurve = 6;
  static constexpr double minArmDelay = 0, maxArmDelay = 2;

  double maxScale = 2.5;
  double fullSpeed = 2500;
  double idleSpeed = 800;
  double attackSeconds = 0.045;
  double curveExponent = 3.0;
  double armDelay = 0.75;
  double stopGap = 0.06;
  double idleGap = 0.3;

  static CursorBoostThresholds calibration() { return {}; }
  bool operator==(const CursorBoostThresholds&) const = default;
};

class CursorSpeedBoost {
 public:
  explicit CursorSpeedBoost(CursorBoostThresholds thresholds = CursorBoostThresholds::calibration())
      : thresholds_(thresholds) {}

  void setThresholds(const CursorBoostThresholds& thresholds) { thresholds_ = thresholds; }
  // Each value clamped into its bounds; full speed stays 200 px/s above idle.
  void configure(double maxScale, double fullSpeed, double idleSpeed, double attackSeconds, double curveExponent,
                 double armDelay);
  void reset();
  double feed(double dx, double dy, double at);
  double decay(double now);
  double currentScale() const;

  const CursorBoostThresholds& thresholds() const { return thresholds_; }
  double smoothedSpeed() const { return smoothedSpeed_; }
  bool isArmed() const { return isArmed_; }

 private:
  void updateArming(double now);
  void disarm();

  CursorBoostThresholds thresholds_;
  double smoothedSpeed_ = 0;
  std::optional<double> lastAt_;
  std::optional<double> aboveSince_;
  bool isArmed_ = false;
};

// The user's scale factor for pointer motion, 0.1 to 3.0 in steps of 0.1,
// kept in the per-user settings store.
class MouseCalibration {
 public:
  static constexpr const char* scaleFactorKey = "Trelvani.MouseScaleFactor";
  static constexpr double minFactor = 0.1, maxFactor = 3.0;

  explicit MouseCalibration(SettingsStore& store);

  double scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(double value);
  void increaseScale() { setScaleFactor(scaleFactor_ + 0.1); }
  void decreaseScale() { setScaleFactor(scaleFactor_ - 0.1); }
  void resetScale() { setScaleFactor(1.0); }
  Point scalePosition(Point p) const;
  std::pair<std::int64_t, std::int64_t> scaleDelta(std::int64_t x, std::int64_t y) const;
  std::string scaleFactorFormatted() const;

 private:
  SettingsStore& store_;
  double scaleFactor_ = 1.0;
};

}  // namespace Trelvani
