/*
 * Decides when a cursor position is worth a log event, comparing its display with the last logged
 * one. The state is checked and updated under the lock, while the event itself is written after
 * the lock is released, so logging does not hold up other callers. Desktops with fewer than two
 * displays are ignored.
 */
#include "Trelvani/Host/Display/CursorDisplayTracker.h"

#include <chrono>
#include <cmath>

namespace Trelvani {

namespace {
// Whole units toward zero; what is no number or lies beyond 64 bits reads "?".
std::string coordinate(double v) {
  // 9.2e18 lies just below the limit of a signed 64-bit integer; casting a larger value or a NaN
  // would be undefined.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return "?";
  return std::to_string(static_cast<std::int64_t>(v));
}
}  // namespace

CursorDisplayTracker::CursorDisplayTracker(std::function<std::uint64_t()> monotonicNs, DiagLog* log)
    : monotonicNs_(std::move(monotonicNs)), log_(log) {
  if (!monotonicNs_)
    monotonicNs_ = [] {
      return static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
    };
}

CursorDisplayTracker& CursorDisplayTracker::shared() {
  static CursorDisplayTracker tracker;
  return tracker;
}

bool CursorDisplayTracker::note(Point point, const DesktopGeometry& geometry, const std::string& source) {
  if (geometry.count() < 2) return false;
  const auto index = geometry.displayIndexAt(point);
  if (!index) return false;
  const std::uint64_t now = monotonicNs_();
  std::optional<int> previous;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (state_.logged == *index) return false;
    // A change dropped here leaves the state alone, so a later call can still log it. With display
    // 0 logged at 1000 ms, a move to 1 at 1100 ms is dropped, and a call at 1200 ms logs 0 to 1.
    if (now - state_.lastLogAt < minGapNs && state_.logged) return false;
    previous = state_.logged;
    state_.logged = *index;
    state_.lastLogAt = now;
  }
  (log_ ? *log_ : DiagLog::shared())
      .event("cursor.display", {{"from", previous ? std::to_string(*previous) : "-"},
                                {"to", std::to_string(*index)},
                                {"src", source},
                                {"pos", coordinate(point.x) + "," + coordinate(point.y)}});
  return true;
}

}  // namespace Trelvani
