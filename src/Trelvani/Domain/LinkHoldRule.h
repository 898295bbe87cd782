#pragma once
// Whether an idle link is held open: only while the peer's last echo is
// fresh and the silence has not reached the cap.
#include <cmath>
#include <optional>

namespace Trelvani {

struct LinkHoldRule {
  static constexpr double echoFreshSeconds = 7.0;
  static constexpr double holdCapSeconds = 60.0;

  enum class Decision { drop, hold };

  static Decision decide(double silentSeconds, std::optional<double> echoAgeSeconds, bool enabled = true) {
    if (!enabled || !echoAgeSeconds) return Decision::drop;
    const double e = *echoAgeSeconds;
    if (std::isnan(e) || e < 0) return Decision::drop;
    if (std::isnan(silentSeconds) || silentSeconds >= holdCapSeconds) return Decision::drop;
    return e <= echoFreshSeconds ? Decision::hold : Decision::drop;
  }
};

}  // namespace Trelvani
