/*
 * Settles which devices to dial in a pass and how long to wait before the next. The backoff
 * functions derive delay, stage name and healing from the attempt number alone, while select()
 * filters, ranks and then holds back AWDL devices. Only the throttle keeps state; first-seen times
 * are the caller's to supply.
 */
#include "Trelvani/Host/Network/AutoConnectSelection.h"

#include <algorithm>
#include <climits>
#include <set>

namespace Trelvani {

// Attempts up to 5 wait 3 s, 6 to 10 wait 10 s, and later ones 30 s.
double AutoConnectBackoff::delay(int beforeAttempt) {
  if (beforeAttempt <= fastAttempts) return fastSeconds;
  if (beforeAttempt <= mediumAttempts) return mediumSeconds;
  return slowSeconds;
}

std::string AutoConnectBackoff::stage(int beforeAttempt) {
  if (beforeAttempt <= fastAttempts) return "fast";
  if (beforeAttempt <= mediumAttempts) return "medium";
  return "slow";
}

// Above 1 this holds only at 6 and 11, where the delay differs from the one before.
bool AutoConnectBackoff::stageChanges(int atAttempt) {
  if (atAttempt <= 1) return true;
  return delay(atAttempt) != delay(atAttempt - 1);
}

std::optional<std::string> AutoConnectBackoff::stageToLog(int atAttempt, const std::optional<std::string>& lastLogged) {
  if (!stageChanges(atAttempt)) return std::nullopt;
  auto name = stage(atAttempt);
  // Avoids a repeated entry when the count returns to 1 and "fast" was the last stage logged.
  if (lastLogged && *lastLogged == name) return std::nullopt;
  return name;
}

AutoConnectBackoff::Pass AutoConnectBackoff::pass(int afterAttempt) {
  const int next = afterAttempt == INT_MAX ? INT_MAX : afterAttempt + 1;
  return {next, delay(next)};
}

AutoConnectBackoff::SelfHeal AutoConnectBackoff::selfHeal(int attempt, int established, bool awdlSeen) {
  // Among positive attempts only 5 and 10 get past this line.
  if (attempt % selfHealEvery != 0 || attempt >= idleAttempt || awdlSeen) return SelfHeal::none;
  return established == 0 ? SelfHeal::restartDiscovery : SelfHeal::refreshBrowsers;
}

bool AutoConnectBackoff::LifeSignThrottle::allows(const std::string& source, Date at) {
  // A refused sign does not restart the window: signs at 0, 20 and 31 s are allowed, refused and
  // allowed.
  if (auto it = lastFired_.find(source); it != lastFired_.end() && secondsBetween(it->second, at) < perSourceSeconds)
    return false;
  lastFired_[source] = at;
  return true;
}

AutoConnectSelection::Outcome AutoConnectSelection::select(const std::vector<Device>& candidates, bool preferWired,
                                                          const std::map<std::string, Date>& firstSeen, Date now,
                                                          std::optional<TransportMode> forced, bool awdlUp) {
  std::vector<Device> list;
  for (const auto& d : candidates) {
    if (forced == TransportMode::awdl && d.connectionType != ConnectionType::awdl) continue;
    if (forced == TransportMode::wired && d.connectionType != ConnectionType::lan) continue;
    list.push_back(d);
  }
  // Must come before the removal of duplicates, which keeps the first entry per name and thus the
  // one of highest priority.
  std::stable_sort(list.begin(), list.end(),
                   [](const Device& a, const Device& b) { return priority(a.connectionType) > priority(b.connectionType); });
  std::vector<std::pair<Device, std::string>> unique;
  std::set<std::string> seenKeys;
  for (auto& d : list) {
    auto key = Device::normalizedName(d.name);
    if (seenKeys.insert(key).second) unique.emplace_back(std::move(d), std::move(key));
  }

  Outcome out;
  // Forcing AWDL overrides the report that it is down.
  const bool dropAwdl = !awdlUp && forced != TransportMode::awdl;
  const bool grace = preferWired && !forced;
  for (auto& [d, key] : unique) {
    if (d.connectionType == ConnectionType::awdl) {
      if (dropAwdl) {
        out.skippedAwdlDown.push_back(key);
        continue;
      }
      if (grace) {
        auto it = firstSeen.find(key);
        // A name without an entry counts as seen just now and waits, so the caller must record it
        // under the normalized name for the grace to run out. First seen at 10.0, it waits at 12.0
        // and is dialled from 12.5.
        const Date first = it == firstSeen.end() ? now : it->second;
        if (secondsBetween(first, now) < wiredGraceSeconds) {
          out.waiting.push_back(key);
          continue;
        }
        out.graceExpired.push_back(key);
      }
    }
    out.connect.push_back(d);
  }
  return out;
}

}  // namespace Trelvani
