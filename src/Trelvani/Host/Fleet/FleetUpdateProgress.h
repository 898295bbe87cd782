#pragma once
// The run-level side of a fleet update: the step a client's report stands
// for, the summary of a run, the record that lets a run outlive the host's
// restart, the client's own marker, and the release notes shown once after
// an update. Plain values; the caller stores them and supplies the time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Host/Fleet/FleetUpdateTimeline.h"
#include "Trelvani/Host/Protocol/FleetUpdateMessages.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani::FleetUpdateProgress {

inline constexpr double resumeMaxAge = 900;
inline constexpr double clientNoticeLead = 2;
inline constexpr double clientNoticeLinger = 5;
inline constexpr double clientNoticeGiveUp = 60;

struct Summary {
  std::int64_t updated = 0;
  std::int64_t total = 0;
  std::optional<double> elapsed;
  bool operator==(const Summary&) const = default;
};

std::optional<FleetUpdateStep> step(FleetUpdateState reported, std::optional<FleetUpdateDetailStep> detail);
Summary summary(const std::vector<FleetUpdateTimeline>& timelines, Date runStartedAt);
// How long a machine waited before its first step; under 5 s is not reported.
std::optional<double> waited(const FleetUpdateTimeline& timeline, Date runStartedAt);

struct Resume {
  struct Row {
    UUID id;
    std::string name;
    bool isHost = false;
    FleetUpdateTimeline timeline;
    std::string state;
    std::optional<std::string> reason;
    std::optional<std::int64_t> fromBuild;
    std::optional<Date> deferredUntil;
    std::optional<std::string> platform;
    bool operator==(const Row&) const = default;
  };

  UUID requestId;
  std::int64_t targetBuild = 0;
  std::string version;
  std::int64_t downloadBytes = 0;
  Date runStartedAt;
  Date savedAt;
  std::vector<Row> rows;
  std::optional<std::string> releaseNote;
  bool operator==(const Resume&) const = default;
};

struct ResumeVerdict {
  bool resume = false;
  std::string reason;  // why it is discarded
  static ResumeVerdict resuming() { return {true, {}}; }
  static ResumeVerdict discard(std::string why) { return {false, std::move(why)}; }
  bool operator==(const ResumeVerdict&) const = default;
};

struct ClientMarker {
  std::int64_t targetBuild = 0;
  Date savedAt;
  std::optional<std::string> hostName;
  bool operator==(const ClientMarker&) const = default;
};

struct ShownNotes {
  std::int64_t build = 0;
  std::string text;
  bool operator==(const ShownNotes&) const = default;
};

ResumeVerdict resumeVerdict(const Resume& resume, std::int64_t myBuild, Date now);
bool clientMarkerValid(const ClientMarker& marker, std::int64_t myBuild, Date now);
std::vector<std::string> notes(const std::optional<std::string>& note, std::size_t limit = 5);
std::optional<std::string> firstNote(const std::optional<std::string>& note);
std::vector<std::string> newNotes(const std::vector<std::string>& notes, const std::optional<ShownNotes>& shown,
                                  std::int64_t installedBuild);

nlohmann::json toJson(const Resume::Row& r);
nlohmann::json toJson(const Resume& r);
nlohmann::json toJson(const ClientMarker& m);
nlohmann::json toJson(const ShownNotes& s);

}  // namespace Trelvani::FleetUpdateProgress

namespace Trelvani {
template <> FleetUpdateProgress::Resume::Row fromJson<FleetUpdateProgress::Resume::Row>(const nlohmann::json&);
template <> FleetUpdateProgress::Resume fromJson<FleetUpdateProgress::Resume>(const nlohmann::json&);
template <> FleetUpdateProgress::ClientMarker fromJson<FleetUpdateProgress::ClientMarker>(const nlohmann::json&);
template <> FleetUpdateProgress::ShownNotes fromJson<FleetUpdateProgress::ShownNotes>(const nlohmann::json&);
}  // namespace Trelvani
