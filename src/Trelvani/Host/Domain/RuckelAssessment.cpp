/*
 * Turns the stutter reports of a peer into a detection state, a timeline, a graded assessment and
 * a decision about a notice. RuckelLinkHistory::add() stores reports and drives the on/off state,
 * while recent(), timeline() and latestRadio() read the same list without changing it. assess()
 * takes a list of reports, classifies the big stalls of each one, and joins the line grade with
 * the sender's. The notice rule works on plain arguments and holds no state.
 */
#include "Trelvani/Host/Domain/RuckelAssessment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace Trelvani {

std::optional<RuckelPattern> ruckelPattern(std::string_view raw) {
  for (auto p : {RuckelPattern::none, RuckelPattern::series, RuckelPattern::scattered})
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

namespace RuckelPatterns {

// Looks for big stalls that recur at a steady beat. The median duration and the median gap between
// onsets must lie in their ranges, and enough gaps must be close to the median gap.
RuckelPattern classify(const std::vector<std::int64_t>& onsetsMs, const std::vector<std::int64_t>& durationsMs) {
  if (onsetsMs.empty()) return RuckelPattern::none;
  // The two lists belong together entry by entry, so differing lengths rule out a series.
  if (onsetsMs.size() < seriesMinStalls || durationsMs.size() != onsetsMs.size()) return RuckelPattern::scattered;
  std::vector<std::int64_t> durations = durationsMs;
  std::sort(durations.begin(), durations.end());
  // With an even count this is the upper of the two middle values: 200, 220, 300, 320 gives 300.
  const std::int64_t median = durations[durations.size() / 2];
  if (median < seriesDurationMin || median > seriesDurationMax) return RuckelPattern::scattered;
  std::vector<std::int64_t> onsets = onsetsMs;
  std::sort(onsets.begin(), onsets.end());
  std::vector<std::int64_t> gaps;
  for (size_t i = 1; i < onsets.size(); ++i) gaps.push_back(onsets[i] - onsets[i - 1]);
  std::vector<std::int64_t> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  // The median keeps one long pause from distorting the period, as a mean would.
  const std::int64_t period = sorted[sorted.size() / 2];
  if (period < seriesPeriodMin || period > seriesPeriodMax) return RuckelPattern::scattered;
  std::size_t matches = 0;
  for (std::int64_t g : gaps)
    if (std::llabs(g - period) <= seriesToleranceMs) ++matches;
  // Onsets 0, 500, 1000, 1500, 2600 have gaps 500, 500, 500, 1100 and a period of 500; 3 of 4 gaps
  // match, which just reaches 0.75 and makes a series.
  return static_cast<double>(matches) >= static_cast<double>(gaps.size()) * seriesShare ? RuckelPattern::series
                                                                                         : RuckelPattern::scattered;
}

// One series outweighs any number of scattered reports, and an empty list gives none.
RuckelPattern combine(const std::vector<RuckelPattern>& patterns) {
  if (std::find(patterns.begin(), patterns.end(), RuckelPattern::series) != patterns.end()) return RuckelPattern::series;
  if (std::find(patterns.begin(), patterns.end(), RuckelPattern::scattered) != patterns.end())
    return RuckelPattern::scattered;
  return RuckelPattern::none;
}

}  // namespace RuckelPatterns

namespace {
// Single reports and timeline slots are graded from this lower minimum, since one report spans too
// little time for the default of RuckelLineRule::level().
constexpr std::int64_t kMinActivePerReport = static_cast<std::int64_t>(RuckelThresholds::minActiveMsPerReport);
}

// Stores the report, drops aged ones, then regrades the latest few. Switching on and off have
// separate conditions, so a link between the two keeps its state. The result is set only when the
// state flips.
std::optional<RuckelLinkHistory::Change> RuckelLinkHistory::add(const RuckelReport& report, Date at) {
  reports.emplace_back(at, report);
  std::erase_if(reports, [at](const auto& e) { return secondsBetween(e.first, at) > maxAgeSeconds; });
  std::vector<RuckelLevel> grades;
  // The lookback counts stored reports, and unknown ones are dropped afterwards. They still take
  // up places, so six reports with two unknown leave four grades.
  const std::size_t from = reports.size() > lookback ? reports.size() - lookback : 0;
  for (std::size_t i = from; i < reports.size(); ++i) {
    const auto& r = reports[i].second;
    const RuckelLevel l = RuckelLineRule::level(r.activeMs, r.stalls, r.bigStalls, kMinActivePerReport);
    if (l != RuckelLevel::unknown) grades.push_back(l);
  }
  if (isDetected) {
    // The size test must come first, because stepping back from end() by more than the size is
    // undefined.
    if (grades.size() >= offGreen &&
        std::all_of(grades.end() - offGreen, grades.end(), [](RuckelLevel l) { return l == RuckelLevel::green; })) {
      isDetected = false;
      return Change::off;
    }
    return std::nullopt;
  }
  // The reds need not be adjacent: red, green, red, yellow, red switches detection on.
  if (static_cast<std::size_t>(std::count(grades.begin(), grades.end(), RuckelLevel::red)) >= onRed) {
    isDetected = true;
    return Change::on;
  }
  return std::nullopt;
}

std::vector<RuckelReport> RuckelLinkHistory::recent(Date now) const {
  std::vector<RuckelReport> out;
  for (const auto& [at, r] : reports)
    if (secondsBetween(at, now) <= RuckelThresholds::windowSeconds) out.push_back(r);
  return out;
}

// Adds up the counts of the reports that fall into each slot and grades the sums, so short reports
// can together reach the minimum active time. A slot without reports comes out as unknown, and so
// does every slot when slotSeconds is unusable.
std::vector<RuckelLevel> RuckelLinkHistory::timeline(Date now, int slots, double slotSeconds) const {
  if (slots < 1) return {};
  struct Sum {
    std::int64_t active = 0, stalls = 0, big = 0;
  };
  std::vector<Sum> sums(static_cast<std::size_t>(slots));
  if (std::isfinite(slotSeconds) && slotSeconds > 0) {
    for (const auto& [at, r] : reports) {
      const double age = secondsBetween(at, now);
      // Written as a negation so that a NaN age is skipped along with reports from after now.
      if (!(age >= 0)) continue;
      const double back = std::trunc(age / slotSeconds);
      // Compared as a double before the cast, since a very large quotient would not fit an int.
      if (back >= slots) continue;
      // The newest slot is last: with 12 slots of 5 s, a report 12 s old is 2 slots back and lands
      // at index 9.
      const int index = slots - 1 - static_cast<int>(back);
      sums[static_cast<std::size_t>(index)].active += r.activeMs;
      sums[static_cast<std::size_t>(index)].stalls += r.stalls;
      sums[static_cast<std::size_t>(index)].big += r.bigStalls;
    }
  }
  std::vector<RuckelLevel> out;
  for (const auto& s : sums) out.push_back(RuckelLineRule::level(s.active, s.stalls, s.big, kMinActivePerReport));
  return out;
}

std::optional<RuckelRadio> RuckelLinkHistory::latestRadio() const {
  // Searches from the newest report back, because a report may come without radio data.
  for (auto it = reports.rbegin(); it != reports.rend(); ++it)
    if (it->second.radio) return it->second.radio;
  return std::nullopt;
}

// Grades the line from the stall rate over all reports together, or from the echo samples when
// there was too little active time. The sender is graded on its own and the worse of the two is
// the overall level.
RuckelAssessment RuckelAssessment::assess(const std::vector<RuckelReport>& reports,
                                          const RuckelEchoWindow::Summary& echo,
                                          const RuckelSenderMeter::Summary& sender) {
  RuckelAssessment a;
  std::int64_t stalls = 0, big = 0;
  std::vector<RuckelPattern> patterns;
  for (const auto& r : reports) {
    a.activeMs += r.activeMs;
    stalls += r.stalls;
    big += r.bigStalls;
    patterns.push_back(RuckelPatterns::classify(r.onsetsMs, r.bigStallMs));
    // The first report seeds the maximum, so the value stays empty only when there are no reports.
    a.maxStallMs = std::max(a.maxStallMs.value_or(r.maxExcessMs), r.maxExcessMs);
  }
  if (a.activeMs < RuckelThresholds::minActiveMsForLevel) {
    if (echo.count >= RuckelEchoWindow::minSamples) {
      a.lineSource = "echo";
      a.line = RuckelEchoWindow::level(echo.count, echo.high);
    } else {
      a.lineSource = "-";
      a.line = RuckelLevel::unknown;
    }
  } else {
    a.lineSource = "stalls";
    // The same formula and limits as RuckelLineRule::level(), worked out here because the rates
    // themselves are kept in the result. The two must change together.
    const double f = 60000.0 / static_cast<double>(a.activeMs);
    a.stallsPerMin = static_cast<double>(stalls) * f;
    a.bigStallsPerMin = static_cast<double>(big) * f;
    if (*a.bigStallsPerMin >= RuckelLineRule::redBigPerMin || *a.stallsPerMin >= RuckelLineRule::redStallsPerMin) {
      a.line = RuckelLevel::red;
    } else if (*a.stallsPerMin >= RuckelLineRule::yellowStallsPerMin ||
               *a.bigStallsPerMin >= RuckelLineRule::yellowBigPerMin) {
      a.line = RuckelLevel::yellow;
    } else {
      a.line = RuckelLevel::green;
    }
  }
  a.sender = RuckelSenderMeter::level(sender.sends, sender.late);
  // Unknown ranks lowest, so an unknown side does not hide the grade of the other.
  a.overall = worst(a.line, a.sender);
  a.pattern = RuckelPatterns::combine(patterns);
  a.echo = echo;
  a.senderSummary = sender;
  return a;
}

RuckelAssessment::Where RuckelAssessment::whereItHangs() const {
  const bool lineBad = line == RuckelLevel::yellow || line == RuckelLevel::red;
  // A bad sender is named even when the line is unknown.
  if (sender == RuckelLevel::yellow || sender == RuckelLevel::red) return lineBad ? Where::both : Where::sender;
  if (lineBad) return Where::line;
  // A green line is enough for nowhere, even if the sender is unknown.
  return line == RuckelLevel::green ? Where::nowhere : Where::unknown;
}

// The first condition that fails gives the reason, so the order decides which one is reported when
// several apply.
RuckelNoticeRule::Decision RuckelNoticeRule::decide(bool detected, bool isHost, bool armed, bool enabledByUser,
                                                    bool windowOpen, const std::optional<std::string>& lastShownDay,
                                                    const std::string& today) {
  if (!detected) return {false, "not-detected"};
  if (!isHost) return {false, "role"};
  if (!armed) return {false, "flag"};
  if (!enabledByUser) return {false, "disabled"};
  if (windowOpen) return {false, "window-open"};
  if (lastShownDay && *lastShownDay == today) return {false, "today"};
  return {true, ""};
}

std::string RuckelNoticeRule::dayKey(Date date, std::chrono::seconds utcOffset) {
  // The offset is added before rounding down to days: 23:30 UTC with an offset of one hour already
  // belongs to the next day.
  const auto local = std::chrono::floor<std::chrono::days>(date + utcOffset);
  const std::chrono::year_month_day ymd{local};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace Trelvani

namespace Trelvani {

std::string RuckelNoticeRule::dayKey(Date date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(date));
  // Both calls below fill this local struct instead of the shared buffer of std::localtime, but
  // they take their arguments in opposite order.
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

}  // namespace Trelvani
