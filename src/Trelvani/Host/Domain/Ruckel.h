#pragma once
// Stutter ("Ruckel") diagnostics: the common grade, the thresholds, and the
// records a receiving side sends back to the host every five seconds.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani {

// Ordered by severity.
enum class RuckelLevel : std::uint8_t { unknown, green, yellow, red };

constexpr std::string_view rawValue(RuckelLevel l) {
  switch (l) {
    case RuckelLevel::unknown: return "unknown";
    case RuckelLevel::green: return "green";
    case RuckelLevel::yellow: return "yellow";
    case RuckelLevel::red: return "red";
  }
  return "";
}
std::optional<RuckelLevel> ruckelLevel(std::string_view raw);
constexpr RuckelLevel worst(RuckelLevel a, RuckelLevel b) { return a < b ? b : a; }
inline constexpr RuckelLevel allRuckelLevels[] = {RuckelLevel::unknown, RuckelLevel::green, RuckelLevel::yellow,
                                                  RuckelLevel::red};

namespace RuckelThresholds {
inline constexpr double stallMs = 40;
inline constexpr double bigStallMs = 150;
inline constexpr double activeGapCapMs = 500;
inline constexpr double reportPeriodMs = 5000;
inline constexpr double minActiveMsPerReport = 1000;
inline constexpr std::int64_t minActiveMsForLevel = 3000;
inline constexpr std::int64_t maxOnsetsPerReport = 32;
inline constexpr double windowSeconds = 60;
inline constexpr double senderLateMs = 40;
inline constexpr double echoHighMs = 50;
}  // namespace RuckelThresholds

struct RuckelLineRule {
  static constexpr double redBigPerMin = 30;
  static constexpr double redStallsPerMin = 60;
  static constexpr double yellowBigPerMin = 3;
  static constexpr double yellowStallsPerMin = 12;
  static RuckelLevel level(std::int64_t activeMs, std::int64_t stalls, std::int64_t bigStalls,
                           std::int64_t minActiveMs = RuckelThresholds::minActiveMsForLevel);
};

struct RuckelRadio {
  std::string wifi = "n/a";
  std::optional<std::int64_t> channel;
  std::optional<std::string> band;
  std::optional<std::int64_t> rssi;
  bool vm = false;
  bool battery = false;
  bool lowPower = false;

  // From a radio probe's text fields ("wifi", "ch", "band", "rssi", "vmnet", "power", "lowPower").
  static RuckelRadio fromEnvironmentFields(const std::map<std::string, std::string>& fields);
  bool operator==(const RuckelRadio&) const = default;
};

struct RuckelLoad {
  double load1 = -1.0;  // one-minute load average
  std::int64_t cores = 0;

  // None for fewer than one core or a negative or non-finite load; the load
  // is kept to one decimal.
  static std::optional<RuckelLoad> make(double load1, std::int64_t cores);
  std::optional<double> perCore() const;
  bool operator==(const RuckelLoad&) const = default;
};

struct RuckelReport {
  std::int64_t periodMs = 0;
  std::int64_t activeMs = 0;
  std::int64_t packets = 0;
  std::int64_t stalls = 0;
  std::int64_t bigStalls = 0;
  std::int64_t maxExcessMs = 0;
  std::vector<std::int64_t> onsetsMs;
  std::vector<std::int64_t> bigStallMs;
  std::optional<RuckelRadio> radio;
  std::uint64_t timestamp = 0;
  std::optional<RuckelLoad> load;

  RuckelLevel level() const {
    return RuckelLineRule::level(activeMs, stalls, bigStalls,
                                 static_cast<std::int64_t>(RuckelThresholds::minActiveMsPerReport));
  }
  bool operator==(const RuckelReport&) const = default;
};

struct RuckelChannelRule {
  static const std::set<std::int64_t>& recommended();
  static std::optional<bool> isRecommended(std::optional<std::int64_t> channel);
};

}  // namespace Trelvani
