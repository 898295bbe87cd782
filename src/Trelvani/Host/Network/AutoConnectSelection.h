#pragma once
// Dialling passes of a host that expects several peers: which discovered
// devices to dial in a pass, and the delay ladder between passes with its
// stage names, self-healing of discovery, quick resumption and a per-source
// throttle for life signs. Pure rules and one small value type.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Network/TransportMode.h"

namespace Trelvani {

struct AutoConnectBackoff {
  static constexpr double fastSeconds = 3;
  static constexpr double mediumSeconds = 10;
  static constexpr double slowSeconds = 30;
  static constexpr int fastAttempts = 5;
  static constexpr int mediumAttempts = 10;
  static constexpr double resumeSeconds = 0.2;
  static constexpr int idleAttempt = 11;
  static constexpr int selfHealEvery = 5;

  struct Pass {
    int attempt = 1;
    double delay = fastSeconds;
    bool operator==(const Pass&) const = default;
  };

  enum class SelfHeal { none, refreshBrowsers, restartDiscovery };

  class LifeSignThrottle {
   public:
    static constexpr double perSourceSeconds = 30;
    bool allows(const std::string& source, Date at);
    void reset() { lastFired_.clear(); }

   private:
    std::map<std::string, Date> lastFired_;
  };

  static constexpr const char* stageLoggedByResume = "fast";
  static constexpr Pass firstPass{1, fastSeconds};
  static constexpr Pass resumePass{1, resumeSeconds};
  static constexpr Pass idlePass{idleAttempt, slowSeconds};

  static double delay(int beforeAttempt);
  static std::string stage(int beforeAttempt);
  static bool stageChanges(int atAttempt);
  static std::optional<std::string> stageToLog(int atAttempt, const std::optional<std::string>& lastLogged);
  // The pass after `afterAttempt`; the count stops at the largest integer.
  static Pass pass(int afterAttempt);
  static bool shouldResume(int currentAttempt) { return currentAttempt >= fastAttempts + 1; }
  static SelfHeal selfHeal(int attempt, int established, bool awdlSeen);
  static bool mayTearDownListener(int established) { return established == 0; }
  static bool mayResume(int established, int expected, bool hasActionableRedial) {
    return established < expected || hasActionableRedial;
  }
};

struct AutoConnectSelection {
  static constexpr double wiredGraceSeconds = 2.5;

  struct Outcome {
    std::vector<Device> connect;
    std::vector<std::string> waiting;
    std::vector<std::string> graceExpired;
    std::vector<std::string> skippedAwdlDown;
    bool operator==(const Outcome&) const = default;
  };

  static Outcome select(const std::vector<Device>& candidates, bool preferWired,
                        const std::map<std::string, Date>& firstSeen, Date now, std::optional<TransportMode> forced,
                        bool awdlUp = true);
};

}  // namespace Trelvani
