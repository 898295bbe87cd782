#pragma once
// The notice a host shows when its mouse runs into a client that holds it
// off: blocked, then free again, or disconnected after an emergency exit.
// Pure state: operations take the time and return what the view must show.
#include <map>
#include <optional>
#include <string>

#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

struct MouseYieldNotice {
  static constexpr double freeShowDuration = 2.5;
  static constexpr double disconnectedShowDuration = 4.5;
  static constexpr double minRemainingToShow = 0.25;

  struct Block {
    double until = 0;
    double total = 0;
    bool operator==(const Block&) const = default;
  };

  struct Phase {
    enum class Kind { blocked, free, disconnected, hidden };
    Kind kind = Kind::hidden;
    UUID client;       // blocked, free
    double since = 0;  // free, disconnected
    static Phase blocked(UUID c) { return {Kind::blocked, c, 0}; }
    static Phase freed(UUID c, double since) { return {Kind::free, c, since}; }
    static Phase disconnected(double since) { return {Kind::disconnected, {}, since}; }
    static Phase hidden() { return {}; }
    bool operator==(const Phase&) const = default;
  };

  struct Transition {
    enum class Kind { shown, extended, freed, hidden, disconnected };
    Kind kind = Kind::hidden;
    UUID client;
    std::string why;  // hidden: "focus-home", "target-changed" or "done"
    static Transition shown(UUID c) { return {Kind::shown, c, {}}; }
    static Transition extended(UUID c) { return {Kind::extended, c, {}}; }
    static Transition freed(UUID c) { return {Kind::freed, c, {}}; }
    static Transition hidden(std::string why) { return {Kind::hidden, {}, std::move(why)}; }
    static Transition disconnected() { return {Kind::disconnected, {}, {}}; }
    bool operator==(const Transition&) const = default;
  };

  Phase phase;
  std::map<UUID, Block> blocks;
  double latestUntil = 0;

  std::optional<Transition> noteYield(const UUID& from, long long holdMs, double now);
  std::optional<Transition> noteHostMouse(const UUID& target, double now);
  std::optional<Transition> noteEmergencyExit(double now);
  std::optional<Transition> tick(double now, const std::optional<UUID>& forwardingTo);

  bool isVisible() const { return phase.kind != Phase::Kind::hidden; }
  double remaining(double now) const;
  double remainingFraction(double now) const;

  bool operator==(const MouseYieldNotice&) const = default;
};

}  // namespace Trelvani
