/*
 * Holds stateless rules that turn plain inputs into a decision or a text. For a pointer switch,
 * inset gives the least distance from the entry side, offset may add the overshoot to it, and x
 * turns that distance into a coordinate for the edge that was left. The drill parser accepts its
 * text whole or not at all, so one bad step discards the entire drill. The menu rule and the error
 * texts are direct lookups.
 */
#include "Trelvani/Host/SwitchLanding.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

double SwitchLanding::inset(double screenWidth, double switchGapPx) {
  // The default gap of 65 gives 65 + 55 = 120, and a gap of 100 gives 155. A screen 300 wide caps
  // either at 100.
  return std::min(std::max(switchGapPx + 55, 120.0), screenWidth / 3);
}

double SwitchLanding::offset(double screenWidth, double switchGapPx, double overshootPx, bool carryOvershoot) {
  const double i = inset(screenWidth, switchGapPx);
  // Written as a negated comparison so that NaN is turned away along with negative overshoot.
  if (!carryOvershoot || !(overshootPx >= 0)) return i;
  // The pointer stays an inset away from the far side too. With width 1920 and inset 120, an
  // overshoot of 300 lands at 420, and one of 5000 stops at 1800.
  return std::min(std::max(screenWidth - i, i), i + overshootPx);
}

// Leaving by the left edge enters from the right: width 1920 and offset 120 give 1800. Top and
// bottom ignore the offset and use the middle.
double SwitchLanding::x(Edge exitEdge, double screenWidth, double offset) {
  switch (exitEdge) {
    case Edge::left: return screenWidth - offset;
    case Edge::right: return offset;
    case Edge::top:
    case Edge::bottom: return screenWidth / 2;
  }
  return screenWidth / 2;
}

namespace {
std::string_view edgeName(Edge e) {
  switch (e) {
    case Edge::left: return "left";
    case Edge::right: return "right";
    case Edge::top: return "top";
    case Edge::bottom: return "bottom";
  }
  return "";
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string SwitchDrill::Step::label() const {
  switch (kind) {
    case Kind::keyboard: return "kbd-" + std::string(edgeName(edge));
    case Kind::edge: return "edge-" + std::string(edgeName(edge));
    case Kind::pick: return "pick:" + name;
    case Kind::home: return "home";
  }
  return "";
}

// "5:kbd-left, pick:Mac" gives an interval of 5 and two steps. An accepted drill has at least one
// step, which step() needs because it takes the index modulo the step count.
std::optional<SwitchDrill> SwitchDrill::parse(std::string_view raw) {
  const auto colon = raw.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view number = raw.substr(0, colon);
  double interval = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), interval);
  // The end check refuses trailing characters as in "5s". from_chars also accepts "inf" and "nan",
  // and NaN would slip past the minimum comparison, hence isfinite.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(interval) ||
      interval < minInterval)
    return std::nullopt;
  SwitchDrill drill{interval, {}};
  std::string_view rest = raw.substr(colon + 1);
  while (true) {
    const auto comma = rest.find(',');
    // Without a further comma the count is npos, which takes the whole rest.
    const std::string_view piece = trimBlanks(rest.substr(0, comma));
    const std::string lower = Text::lowercased(piece);
    using K = Step::Kind;
    if (lower == "kbd-left") {
      drill.steps.push_back({K::keyboard, Edge::left, {}});
    } else if (lower == "kbd-right") {
      drill.steps.push_back({K::keyboard, Edge::right, {}});
    } else if (lower == "edge-left") {
      drill.steps.push_back({K::edge, Edge::left, {}});
    } else if (lower == "edge-right") {
      drill.steps.push_back({K::edge, Edge::right, {}});
    } else if (lower == "home") {
      drill.steps.push_back({K::home, Edge::left, {}});
    } else if (lower.rfind("pick:", 0) == 0 && piece.size() > 5) {
      // The keyword is matched in lower case, but the name is cut from the original piece and
      // keeps its case. A bare "pick:" is refused.
      drill.steps.push_back({K::pick, Edge::left, std::string(piece.substr(5))});
    } else {
      // Empty pieces end here as well, so "5:" and a trailing comma are refused.
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (drill.steps.empty()) return std::nullopt;
  return drill;
}

StatusMenuPolicy::Visibility StatusMenuPolicy::visibility(Entry entry, ConnectionRole chosen) {
  // Setup stays visible in every role; the other entries are restricted only when the chosen role
  // is client.
  if (chosen != ConnectionRole::client || entry == Entry::setup) return Visibility::shown;
  return entry == Entry::revealInFinder ? Visibility::optionKeyOnly : Visibility::absent;
}

std::string_view errorDescription(EventCaptureError e) {
  switch (e) {
    case EventCaptureError::accessibilityPermissionDenied:
      return "Die Berechtigung \u201EBedienungshilfen\u201C fehlt. Bitte in den Systemeinstellungen unter Datenschutz & "
             "Sicherheit \u2192 Bedienungshilfen erteilen.";
    case EventCaptureError::eventTapCreationFailed:
      return "Die Eingabeerfassung lie\u00DF sich nicht einrichten. Bitte die Berechtigungen pr\u00FCfen.";
    case EventCaptureError::alreadyCapturing: return "Die Eingabeerfassung l\u00E4uft bereits.";
  }
  return "";
}

}  // namespace Trelvani
