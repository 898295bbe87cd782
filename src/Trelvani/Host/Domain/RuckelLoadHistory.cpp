/*
 * Decides whether a machine is overloaded from load per core, either out of a peer's reports or
 * out of samples collected here. RuckelLoadHistory spaces and ages its samples and leaves the
 * judgement to RuckelBusyRule, so both sources follow the same rule.
 */
#include "Trelvani/Host/Domain/RuckelLoadHistory.h"

#include <cmath>

namespace Trelvani {

RuckelBusyRule::Verdict RuckelBusyRule::assess(const std::vector<double>& perCore) {
  Verdict v;
  for (double x : perCore) {
    if (!std::isfinite(x) || x < 0) continue;
    ++v.samples;
    if (x >= busyPerCore) ++v.busySamples;
    v.latestPerCore = x;
  }
  if (v.samples == 0) return unknown();
  // Busy needs two high samples and a latest one that is not yet low: 1.6, 1.7, 1.1 is busy, and a
  // following 0.9 clears it at once.
  v.busy = v.busySamples >= minBusySamples && *v.latestPerCore >= clearPerCore;
  return v;
}

RuckelBusyRule::Verdict RuckelBusyRule::assess(const std::vector<RuckelReport>& reports) {
  std::vector<double> values;
  for (const auto& r : reports)
    if (r.load)
      if (auto per = r.load->perCore()) values.push_back(*per);
  return assess(values);
}

bool RuckelLoadHistory::isDue(Date now) const {
  if (samples.empty()) return true;
  const double age = secondsBetween(samples.back().first, now);
  // A negative age means the clock was set back; without this test sampling would pause until it
  // caught up.
  return age >= minSpacing || age < 0;
}

void RuckelLoadHistory::add(const std::optional<RuckelLoad>& load, Date at) {
  if (!samples.empty() && !isDue(at)) return;
  // An absent or unusable load stores nothing, so the next attempt is due immediately.
  if (!load) return;
  const auto per = load->perCore();
  if (!per) return;
  samples.emplace_back(at, *per);
  std::erase_if(samples, [at](const auto& s) { return secondsBetween(s.first, at) > RuckelBusyRule::windowSeconds; });
}

RuckelBusyRule::Verdict RuckelLoadHistory::verdict(Date now) const {
  std::vector<double> values;
  for (const auto& [at, per] : samples)
    if (secondsBetween(at, now) <= RuckelBusyRule::windowSeconds) values.push_back(per);
  return RuckelBusyRule::assess(values);
}

}  // namespace Trelvani
