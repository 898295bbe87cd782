/*
 * Pure helpers around one fleet update run: they translate client reports into steps, sum up the
 * timelines, judge whether saved records still apply, and pick the release notes to show. The
 * saved records carry a target build and a time, and both are checked against the running build
 * and the caller's clock before a record counts. The JSON part describes each record once as a
 * field list, which serves writing and reading alike. No state is held here, so the caller must
 * store the records and pass them back.
 */
#include "Trelvani/Host/Fleet/FleetUpdateProgress.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani::FleetUpdateProgress {

std::optional<FleetUpdateStep> step(FleetUpdateState reported, std::optional<FleetUpdateDetailStep> detail) {
  switch (reported) {
    case FleetUpdateState::checking: return FleetUpdateStep::check;
    // The downloading report covers three steps, told apart by the detail: none means download,
    // verifying means verify, any other detail means swap.
    case FleetUpdateState::downloading:
      if (!detail) return FleetUpdateStep::download;
      return *detail == FleetUpdateDetailStep::verifying ? FleetUpdateStep::verify : FleetUpdateStep::swap;
    case FleetUpdateState::installing: return FleetUpdateStep::swap;
    default: return std::nullopt;
  }
}

// Elapsed runs from the start of the run to the latest finish among the done timelines, and stays
// empty while none has a finish time. With finishes at 40 s and 95 s and a third machine still
// working, the result is 2 of 3 updated and 95 s elapsed.
Summary summary(const std::vector<FleetUpdateTimeline>& timelines, Date runStartedAt) {
  Summary s;
  s.total = static_cast<std::int64_t>(timelines.size());
  std::optional<Date> latest;
  for (const auto& t : timelines) {
    if (!t.isDone()) continue;
    ++s.updated;
    if (t.finishedAt && (!latest || *t.finishedAt > *latest)) latest = t.finishedAt;
  }
  // A wall clock set back during the run could make the difference negative, so it is held at 0.
  if (latest) s.elapsed = std::max(0.0, secondsBetween(runStartedAt, *latest));
  return s;
}

std::optional<double> waited(const FleetUpdateTimeline& timeline, Date runStartedAt) {
  if (!timeline.startedAt) return std::nullopt;
  const double w = secondsBetween(runStartedAt, *timeline.startedAt);
  if (w >= 5) return w;
  return std::nullopt;
}

ResumeVerdict resumeVerdict(const Resume& resume, std::int64_t myBuild, Date now) {
  const double age = secondsBetween(resume.savedAt, now);
  // A negative age means the record was saved later than now, as after a clock change, and is as
  // unusable as one older than 900 s. Age is tested before the build, so an old record is stale
  // whatever build is running.
  if (age < 0 || age > resumeMaxAge) return ResumeVerdict::discard("stale");
  // Reaching at least the target build is the sign that the update took hold; a newer build counts
  // too.
  if (myBuild >= resume.targetBuild) return ResumeVerdict::resuming();
  return ResumeVerdict::discard("not-updated");
}

// Valid from the moment of saving up to and including 300 s, and only when the running build has
// reached the target.
bool clientMarkerValid(const ClientMarker& marker, std::int64_t myBuild, Date now) {
  const double age = secondsBetween(marker.savedAt, now);
  return age >= 0 && age <= 300 && myBuild >= marker.targetBuild;
}

namespace {
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
}  // namespace

// Keeps only bulleted lines, without their bullet, so headings and plain paragraphs vanish. A
// bullet with no text after it is dropped and does not use up the limit.
std::vector<std::string> notes(const std::optional<std::string>& note, std::size_t limit) {
  std::vector<std::string> out;
  if (!note) return out;
  // Starts with one empty line so that back() is valid for the first character. A CR LF pair
  // produces an extra empty line, which the bullet test below discards.
  std::vector<std::vector<char32_t>> lines(1);
  for (char32_t c : Text::scalars(*note)) {
    if (isLineBreak(c)) {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  for (const auto& scalars : lines) {
    if (out.size() >= limit) break;
    const std::string line = Text::trimmingSpaces(Text::utf8(scalars));
    for (const std::string bullet : {"- ", "* ", "\xE2\x80\xA2 "}) {
      if (line.rfind(bullet, 0) != 0) continue;
      // The bullet's size is in bytes: the third one takes four, three for the UTF-8 sign and one
      // for the space.
      std::string rest = Text::trimmingSpaces(std::string_view(line).substr(bullet.size()));
      if (!rest.empty()) out.push_back(std::move(rest));
      break;
    }
  }
  return out;
}

std::optional<std::string> firstNote(const std::optional<std::string>& note) {
  auto all = notes(note, 5);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Returns either all items or none. They are held back only when the same text was already shown
// and the installed build is not below the build it was shown for; a changed text or a lower build
// brings them back.
std::vector<std::string> newNotes(const std::vector<std::string>& items, const std::optional<ShownNotes>& shown,
                                  std::int64_t installedBuild) {
  if (items.empty() || !shown) return items;
  // Joined with line feeds for the comparison, so ShownNotes must have been stored in the same
  // form or the notes appear again.
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? "\n" : "") + items[i];
  if (shown->text == joined && installedBuild >= shown->build) return {};
  return items;
}

// The stored field lists, in reading order.
namespace {
// The generic parameters let the same list run over a writer with a const record or a reader with
// a mutable one. The strings are the stored keys, so renaming one makes earlier records lose that
// field or fail to read.
constexpr auto rowFields = [](auto& f, auto& r) {
  f.required("id", r.id);
  f.required("name", r.name);
  f.required("isHost", r.isHost);
  f.required("timeline", r.timeline);
  f.required("state", r.state);
  f.optional("reason", r.reason);
  f.optional("fromBuild", r.fromBuild);
  f.optional("deferredUntil", r.deferredUntil);
  f.optional("platform", r.platform);
};

constexpr auto resumeFields = [](auto& f, auto& r) {
  f.required("requestId", r.requestId);
  f.required("targetBuild", r.targetBuild);
  f.required("version", r.version);
  f.required("downloadBytes", r.downloadBytes);
  f.required("runStartedAt", r.runStartedAt);
  f.required("savedAt", r.savedAt);
  f.required("rows", r.rows);
  f.optional("releaseNote", r.releaseNote);
};

constexpr auto clientMarkerFields = [](auto& f, auto& m) {
  f.required("targetBuild", m.targetBuild);
  f.required("savedAt", m.savedAt);
  f.optional("hostName", m.hostName);
};

constexpr auto shownNotesFields = [](auto& f, auto& s) {
  f.required("build", s.build);
  f.required("text", s.text);
};
}  // namespace

nlohmann::json toJson(const Resume::Row& r) { return Json::write(r, rowFields); }
nlohmann::json toJson(const Resume& r) { return Json::write(r, resumeFields); }
nlohmann::json toJson(const ClientMarker& m) { return Json::write(m, clientMarkerFields); }
nlohmann::json toJson(const ShownNotes& s) { return Json::write(s, shownNotesFields); }

}  // namespace Trelvani::FleetUpdateProgress

namespace Trelvani {

using FleetUpdateProgress::ClientMarker;
using FleetUpdateProgress::Resume;
using FleetUpdateProgress::ShownNotes;

template <>
Resume::Row fromJson<Resume::Row>(const nlohmann::json& o) {
  return Json::read<Resume::Row>(o, "Row", FleetUpdateProgress::rowFields);
}

template <>
Resume fromJson<Resume>(const nlohmann::json& o) {
  return Json::read<Resume>(o, "Resume", FleetUpdateProgress::resumeFields);
}

template <>
ClientMarker fromJson<ClientMarker>(const nlohmann::json& o) {
  return Json::read<ClientMarker>(o, "ClientMarker", FleetUpdateProgress::clientMarkerFields);
}

template <>
ShownNotes fromJson<ShownNotes>(const nlohmann::json& o) {
  return Json::read<ShownNotes>(o, "ShownNotes", FleetUpdateProgress::shownNotesFields);
}

}  // namespace Trelvani
