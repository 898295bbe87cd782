#pragma once
// The pointer steps and input of one focus round: the full pattern (keys, a
// click, a scroll and the command key) or the gentle one (small steps, only
// the control key) for a client that really injects on a visible desktop.
#include <cstdint>
#include <vector>

#include "Trelvani/Domain/InputEvent.h"

namespace TrelvaniProbeHost {

struct Wechselmuster {
  struct Schritt {
    float dx = 0, dy = 0;
    bool operator==(const Schritt&) const = default;
  };

  explicit Wechselmuster(bool sanft = false) : sanft(sanft) {}

  bool sanft;

  Schritt hin() const { return sanft ? Schritt{10, 1} : Schritt{30, 2}; }
  Schritt zurueck() const { return sanft ? Schritt{-10, 0} : Schritt{-30, 0}; }
  // The movement tick at which a round without release gives up.
  std::int64_t endeDesRueckwegs() const { return sanft ? 338 : 120; }
  // Pixels the way back covers.
  std::int64_t rueckweg() const { return 3270; }
  bool haeltGedrueckt() const { return !sanft; }
  // The input sent at tick 10, every event stamped `jetzt` (milliseconds).
  std::vector<Trelvani::InputEvent> eingaben(std::uint64_t jetzt) const;
  // Held by a round that keeps the focus: shift, a key and the left button.
  static std::vector<Trelvani::InputEvent> halteFolge(std::uint64_t jetzt);

  bool operator==(const Wechselmuster&) const = default;
};

}  // namespace TrelvaniProbeHost
