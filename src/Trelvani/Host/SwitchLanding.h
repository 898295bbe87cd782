#pragma once
// Small host-side rules: where a switched pointer lands on the target screen,
// the switch drill's text and step cycle, which status-menu entries a role
// shows, and the errors of the host's input capture.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Host/Domain/RoleMemory.h"

namespace Trelvani {

namespace SwitchLanding {
inline constexpr double defaultSwitchGapPx = 65;
double inset(double screenWidth, double switchGapPx = defaultSwitchGapPx);
double offset(double screenWidth, double switchGapPx, double overshootPx, bool carryOvershoot);
double x(Edge exitEdge, double screenWidth, double offset);
}  // namespace SwitchLanding

struct SwitchDrill {
  static constexpr double minInterval = 3;

  struct Step {
    enum class Kind : std::uint8_t { keyboard, edge, pick, home };
    Kind kind = Kind::home;
    Edge edge = Edge::left;  // for keyboard and edge
    std::string name;        // for pick
    std::string label() const;
    bool operator==(const Step&) const = default;
  };

  double interval = minInterval;
  std::vector<Step> steps;

  // "<seconds>:<step>,<step>,…"; nothing for anything else.
  static std::optional<SwitchDrill> parse(std::string_view raw);
  const Step& step(std::size_t n) const { return steps[n % steps.size()]; }
  bool operator==(const SwitchDrill&) const = default;
};

struct StatusMenuPolicy {
  enum class Entry : std::uint8_t { setup, launchAtLogin, updates, feedback, newsletter, revealInFinder };
  enum class Visibility : std::uint8_t { shown, optionKeyOnly, absent };
  static constexpr Entry allEntries[] = {Entry::setup,    Entry::launchAtLogin, Entry::updates,
                                         Entry::feedback, Entry::newsletter,    Entry::revealInFinder};
  static Visibility visibility(Entry entry, ConnectionRole chosen);
};

enum class EventCaptureError : std::uint8_t { accessibilityPermissionDenied, eventTapCreationFailed, alreadyCapturing };
std::string_view errorDescription(EventCaptureError e);

}  // namespace Trelvani
