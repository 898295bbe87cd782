#pragma once
// Logs "cursor.display" whenever the cursor is seen on another display than
// the one last logged, at most once per 200 ms, naming the reporting path.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/DesktopGeometry.h"

namespace Trelvani {

class CursorDisplayTracker {
 public:
  static constexpr std::uint64_t minGapNs = 200'000'000;

  struct State {
    std::optional<int> logged;
    std::uint64_t lastLogAt = 0;
  };

  explicit CursorDisplayTracker(std::function<std::uint64_t()> monotonicNs = {}, DiagLog* log = nullptr);
  static CursorDisplayTracker& shared();

  // Any thread. True exactly when an event was written.
  bool note(Point point, const DesktopGeometry& geometry, const std::string& source);

 private:
  std::function<std::uint64_t()> monotonicNs_;
  DiagLog* log_;
  std::mutex lock_;
  State state_;
};

}  // namespace Trelvani
