/*
 * Answers three separate questions: whether the interface is on and why, what role and emergency
 * stop leave available, and when a rejected request gets a log line. The first two are answered by
 * functions without state; the throttle keeps a slot per reason and updates it on each call to
 * note.
 */
#include "Trelvani/Host/Domain/McpRules.h"

#include <cmath>
#include <limits>

namespace Trelvani {

McpEnabledRule::Decision McpEnabledRule::decide(std::optional<bool> flag, std::optional<bool> stored,
                                                bool isAppStore) {
  // A flag wins over the stored choice even when it is false. The second field records which
  // source decided, and forcedByFlag reads it.
  if (flag) return {*flag, "flag"};
  if (stored) return {*stored, "user"};
  return {buildDefault(isAppStore), isAppStore ? "store-default" : "default"};
}

std::optional<bool> McpEnabledRule::storedChoice(const std::optional<StoredValue>& value) {
  if (!value) return std::nullopt;
  if (const bool* b = std::get_if<bool>(&*value)) return *b;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&*value)) {
    // Only 0 and 1 count as a choice; 2 gives no value, as if nothing were stored.
    if (*i == 0 || *i == 1) return *i != 0;
    return std::nullopt;
  }
  if (const double* d = std::get_if<double>(&*value)) {
    if (!std::isfinite(*d)) return std::nullopt;
    const double whole = std::trunc(*d);
    if (whole == 0.0 || whole == 1.0) return *d != 0.0;
  }
  return std::nullopt;
}

const std::set<std::string>& McpScopeRule::clientTools() {
  static const std::set<std::string> tools = {"get_app_info", "get_status"};
  return tools;
}
const std::set<std::string>& McpScopeRule::handOnly() {
  static const std::set<std::string> tools = {"role.resume"};
  return tools;
}
const std::set<std::string>& McpScopeRule::hostOnlyActions() {
  static const std::set<std::string> actions = {"layout.move",   "layout.remove_entry", "pairing.start",
                                                "pairing.confirm", "role.hand_over",    "focus.switch_to",
                                                "focus.next",    "focus.previous",      "focus.home"};
  return actions;
}

McpScopeRule::Catalogue McpScopeRule::catalogue(std::string_view chosenRole, std::string_view runningRole) {
  // One client role of the two is enough, so a machine between roles gets the narrower catalogue.
  return chosenRole == "client" || runningRole == "client" ? Catalogue::clientReadOnly : Catalogue::full;
}

std::set<std::string> McpScopeRule::disabledClasses(bool afterEmergency) {
  if (afterEmergency) return {"operate", "admin", "input"};
  return {"input"};
}

bool McpScopeRule::actsHere(std::string_view tool, const std::optional<std::string>& action,
                            std::string_view runningRole) {
  std::string key(tool);
  // Tool "focus" with action "next" is looked up as "focus.next"; a key that is not on the list
  // may act in either role.
  if (action) key += "." + *action;
  if (!hostOnlyActions().count(key)) return true;
  return runningRole == "host";
}

std::map<std::string, std::string> McpRejectThrottle::Line::fields() const {
  return {{"reason", reason}, {"status", std::to_string(status)}, {"n", std::to_string(n)},
          {"total", std::to_string(total)}};
}

std::optional<McpRejectThrottle::Line> McpRejectThrottle::note(const std::string& reason, int status,
                                                               std::uint64_t nowNs) {
  Slot& slot = slots_[reason];
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // The counters stop at the largest value, since signed overflow would be undefined.
  const std::int64_t n = slot.pending < most ? slot.pending + 1 : most;
  const std::int64_t t = slot.total < most ? slot.total + 1 : most;
  // The time must come from a clock that does not run backwards, since the difference is unsigned.
  // Calls for one reason at 0, 1, 2 and 5 s give a line with n 1, two silent counts, then a line
  // with n 3 and total 4.
  if (slot.lastEmitNs && nowNs - *slot.lastEmitNs < intervalNs) {
    slot.pending = n;
    slot.total = t;
    return std::nullopt;
  }
  slot.lastEmitNs = nowNs;
  slot.pending = 0;
  slot.total = t;
  return Line{reason, status, n, t};
}

}  // namespace Trelvani
