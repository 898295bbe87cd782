#pragma once
// Rules that gate the assistant-control interface: whether it is on, which
// tool catalogue a machine offers, which actions must run on the host, which
// tool classes an emergency stop switches off, and how often a rejected
// request is logged. The interface is off unless the user or a launch flag
// switches it on.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace Trelvani {

struct McpEnabledRule {
  static constexpr std::string_view defaultsKey = "Trelvani.mcp.enabled.v1";

  struct Decision {
    bool enabled = false;
    std::string why;  // "flag", "user", "default", "store-default"
    bool forcedByFlag() const { return why == "flag"; }
    bool operator==(const Decision&) const = default;
  };

  // A value read from the settings store: a flag, a number, a text, ...
  using StoredValue = std::variant<bool, double, std::int64_t, std::string>;

  static Decision decide(std::optional<bool> flag, std::optional<bool> stored, bool isAppStore);
  // Off in every edition until someone switches it on.
  static constexpr bool buildDefault(bool /*isAppStore*/) { return false; }
  // A flag unchanged; a number 0 or 1 by its truth; anything else nothing.
  static std::optional<bool> storedChoice(const std::optional<StoredValue>& value);
};

struct McpScopeRule {
  enum class Catalogue : std::uint8_t { full, clientReadOnly };

  static const std::set<std::string>& clientTools();
  static const std::set<std::string>& handOnly();
  static const std::set<std::string>& hostOnlyActions();

  static Catalogue catalogue(std::string_view chosenRole, std::string_view runningRole);
  static std::set<std::string> disabledClasses(bool afterEmergency);
  static bool actsHere(std::string_view tool, const std::optional<std::string>& action, std::string_view runningRole);
  // Only a pairing this machine started can be confirmed by the assistant.
  static constexpr bool pairingConfirmAllowed(bool incoming) { return !incoming; }
};

constexpr std::string_view rawValue(McpScopeRule::Catalogue c) {
  return c == McpScopeRule::Catalogue::full ? "full" : "client-read-only";
}

// Logs the first rejection of a reason at once; later ones within 5 s of the
// last line are only counted and reported with the next line.
class McpRejectThrottle {
 public:
  static constexpr std::uint64_t intervalNs = 5'000'000'000ull;

  struct Line {
    std::string reason;
    int status = 0;
    std::int64_t n = 0;
    std::int64_t total = 0;
    std::map<std::string, std::string> fields() const;
    bool operator==(const Line&) const = default;
  };

  std::optional<Line> note(const std::string& reason, int status, std::uint64_t nowNs);

 private:
  struct Slot {
    std::optional<std::uint64_t> lastEmitNs;
    std::int64_t pending = 0;
    std::int64_t total = 0;
  };
  std::map<std::string, Slot> slots_;
};

}  // namespace Trelvani
