#pragma once
// Whether a machine is simply overloaded: load samples per core, at most one
// every 4.5 s, kept for a minute.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Domain/Ruckel.h"

namespace Trelvani {

struct RuckelBusyRule {
  static constexpr double busyPerCore = 1.5;
  static constexpr double clearPerCore = 1.0;
  static constexpr std::int64_t minBusySamples = 2;
  static constexpr double windowSeconds = 60;

  struct Verdict {
    bool busy = false;
    std::optional<double> latestPerCore;
    std::int64_t busySamples = 0;
    std::int64_t samples = 0;
    bool operator==(const Verdict&) const = default;
  };
  static constexpr Verdict unknown() { return {}; }

  static Verdict assess(const std::vector<double>& perCore);
  static Verdict assess(const std::vector<RuckelReport>& reports);
};

struct RuckelLoadHistory {
  static constexpr double minSpacing = 4.5;

  std::vector<std::pair<Date, double>> samples;  // (at, perCore), oldest first

  bool isDue(Date now) const;
  void add(const std::optional<RuckelLoad>& load, Date at);
  RuckelBusyRule::Verdict verdict(Date now) const;
};

}  // namespace Trelvani
