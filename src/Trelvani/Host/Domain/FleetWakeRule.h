#pragma once
// Small host-side rules: waking the fleet after a long idle time, holding
// back remote pointer input while the local mouse is in use, pending
// pairings, the passive cursor and the host's LAN announcement.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Trelvani/Compat/EventConstants.h"
#include "Trelvani/Domain/Date.h"

namespace Trelvani {

struct FleetWakeRule {
  static constexpr double idleThreshold = 300;
  static constexpr double joinWindow = 120;

  struct Decision {
    enum class Kind { wake, none };
    Kind kind = Kind::none;
    int idleS = 0;
    static Decision wake(int idle) { return {Kind::wake, idle}; }
    static Decision none() { return {}; }
    bool operator==(const Decision&) const = default;
  };

  std::optional<Date> lastInput;
  std::optional<Date> windowEnd;
  int windowIdleS = -1;

  bool operator==(const FleetWakeRule&) const = default;

  Decision noteInput(Date now);
  std::optional<int> joinWake(Date now) const;
};

// The rule behind a lock, for callers on several threads.
class FleetWakeState {
 public:
  FleetWakeRule::Decision noteInput(Date now);
  std::optional<int> joinWake(Date now) const;

 private:
  mutable std::mutex lock_;
  FleetWakeRule rule_;
};

enum class RemoteInputKind { mouseMove, mouseDown, mouseUp, mouseDrag, scroll, keyDown, keyUp, other };

struct LocalMouseBlockRule {
  static constexpr double holdInterval = 3;
  static bool armsBlock(CGEventType type);
  static double newDeadline(double now) { return now + holdInterval; }
  static bool isBlockedDuringHold(RemoteInputKind kind);
  static bool returnsFocusToHost(CGEventType) { return false; }
};

struct PairingPendingRule {
  static bool isPending(bool awaitingBind, bool hostCommitOpen, bool clientProvisional, bool isPairingDial) {
    return awaitingBind || hostCommitOpen || clientProvisional || isPairingDial;
  }
};

struct PassiveCursorRule {
  static bool hidesWhenGoingPassive(bool localOverride) { return !localOverride; }
  static bool hidesAfterLocalInput(double /*secondsSinceInput*/) { return false; }
};

struct LANAdvertiseRule {
  struct Decision {
    enum class Kind { publish, skip, keep };
    Kind kind = Kind::keep;
    std::string text;  // the address to publish, or why nothing is announced
    static Decision publish(std::string ipv4) { return {Kind::publish, std::move(ipv4)}; }
    static Decision skip(std::string why) { return {Kind::skip, std::move(why)}; }
    static Decision keep() { return {}; }
    bool operator==(const Decision&) const = default;
  };

  static constexpr std::array<double, 10> retryDelays = {2, 3, 5, 10, 15, 30, 30, 30, 30, 30};

  static Decision decide(bool roleAdvertises, bool listenerUp, const std::optional<std::string>& published,
                         const std::optional<std::string>& current);
  static std::optional<double> retryDelay(int afterAttempt);
};

}  // namespace Trelvani
