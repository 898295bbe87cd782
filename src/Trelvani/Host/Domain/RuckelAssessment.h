/*
 * Holds the limits, records and rules for judging a peer's stutter in stages. RuckelLinkHistory
 * carries the only lasting state and has to be fed through add(), since the detection flag is
 * updated there. RuckelAssessment is a snapshot built anew by assess() from a list such as
 * recent() returns. RuckelNoticeRule leaves it to its caller to remember the day of the last
 * notice.
 */
#pragma once
// Judging a peer's stutter reports: the big-stall pattern, the link history
// with its on/off hysteresis, the combined assessment of line and sender, and
// whether the user is shown a notice (at most once a day).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Domain/Ruckel.h"
#include "Trelvani/Host/Domain/RuckelMeters.h"

namespace Trelvani {

enum class RuckelPattern : std::uint8_t { none, series, scattered };

constexpr std::string_view rawValue(RuckelPattern p) {
  switch (p) {
    case RuckelPattern::none: return "none";
    case RuckelPattern::series: return "series";
    case RuckelPattern::scattered: return "scattered";
  }
  return "";
}
// Yields nothing for a text that rawValue() does not produce.
std::optional<RuckelPattern> ruckelPattern(std::string_view raw);

namespace RuckelPatterns {
// Four onsets give three gaps, the least from which a beat is judged.
inline constexpr std::size_t seriesMinStalls = 4;
// Both ranges include their ends and are tested against a median in milliseconds, not against each
// stall.
inline constexpr std::int64_t seriesDurationMin = 180, seriesDurationMax = 360;
inline constexpr std::int64_t seriesPeriodMin = 400, seriesPeriodMax = 700;
// Allowed distance of a gap from the median period: at 500 ms, gaps from 350 to 650 ms match.
inline constexpr std::int64_t seriesToleranceMs = 150;
inline constexpr double seriesShare = 0.75;

RuckelPattern classify(const std::vector<std::int64_t>& onsetsMs, const std::vector<std::int64_t>& durationsMs);
RuckelPattern combine(const std::vector<RuckelPattern>& patterns);
}  // namespace RuckelPatterns

struct RuckelLinkHistory {
  // Detection looks at this many of the latest reports. It must be at least onRed and offGreen, or
  // the state could no longer change.
  static constexpr std::size_t lookback = 6;
  static constexpr std::size_t onRed = 3;
  // These must be the latest known grades in a row, whereas the reds for switching on may be
  // spread over the lookback.
  static constexpr std::size_t offGreen = 4;
  // Longer than the window of recent(), so older reports can still serve the timeline and the
  // radio lookup.
  static constexpr double maxAgeSeconds = 120;

  enum class Change : std::uint8_t { on, off };

  // add() appends without sorting, so the order holds only if calls come with times that do not go
  // back.
  std::vector<std::pair<Date, RuckelReport>> reports;  // oldest first
  bool isDetected = false;

  // Returns a value only at the moment detection flips, which lets a caller react once per change.
  std::optional<Change> add(const RuckelReport& report, Date at);
  std::vector<RuckelReport> recent(Date now) const;
  // One level per slot, oldest first, with the last slot ending at now; the defaults cover one
  // minute.
  std::vector<RuckelLevel> timeline(Date now, int slots = 12, double slotSeconds = 5.0) const;
  std::optional<RuckelRadio> latestRadio() const;
};

struct RuckelAssessment {
  enum class Where : std::uint8_t { sender, line, both, nowhere, unknown };

  RuckelLevel sender = RuckelLevel::unknown;
  RuckelLevel line = RuckelLevel::unknown;
  std::string lineSource = "-";  // "stalls", "echo" or "-"
  RuckelLevel overall = RuckelLevel::unknown;
  std::int64_t activeMs = 0;
  // Both rates stay empty when the line was graded from echoes or not at all.
  std::optional<double> stallsPerMin;
  std::optional<double> bigStallsPerMin;
  // Largest excess delay of any report, set even when there was too little active time to grade
  // the line.
  std::optional<std::int64_t> maxStallMs;
  RuckelPattern pattern = RuckelPattern::none;
  RuckelEchoWindow::Summary echo;
  RuckelSenderMeter::Summary senderSummary;

  static RuckelAssessment assess(const std::vector<RuckelReport>& reports, const RuckelEchoWindow::Summary& echo,
                                 const RuckelSenderMeter::Summary& sender);
  Where whereItHangs() const;
  bool operator==(const RuckelAssessment&) const = default;
};

constexpr std::string_view rawValue(RuckelAssessment::Where w) {
  switch (w) {
    case RuckelAssessment::Where::sender: return "sender";
    case RuckelAssessment::Where::line: return "line";
    case RuckelAssessment::Where::both: return "both";
    case RuckelAssessment::Where::nowhere: return "nowhere";
    case RuckelAssessment::Where::unknown: return "unknown";
  }
  return "";
}

struct RuckelNoticeRule {
  struct Decision {
    bool show = false;
    std::string reason;  // why it is skipped
    bool operator==(const Decision&) const = default;
  };
  // The days are compared as text, so both must have the form that dayKey() returns.
  static Decision decide(bool detected, bool isHost, bool armed, bool enabledByUser, bool windowOpen,
                         const std::optional<std::string>& lastShownDay, const std::string& today);
  // "YYYY-MM-DD" of the date in a time zone `utcOffset` ahead of UTC.
  static std::string dayKey(Date date, std::chrono::seconds utcOffset);
  // In the user's own time zone.
  static std::string dayKey(Date date);
};

}  // namespace Trelvani
