/*
 * Works out what to show and keep about a fleet update run: the step a report stands for, the
 * totals, the release note bullets, and whether a saved Resume or ClientMarker still applies to
 * the installed build. The functions hold no state; times and build numbers come from the caller.
 * The toJson functions and the fromJson specialisations at the end form pairs that must agree on
 * their key names.
 */
#include "Trelvani/Fleet/FleetUpdateProgress.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani::FleetUpdateProgress {

// The detail matters only while downloading: none means download, verifying means verify, and any
// other detail already counts as swap. States without a case have no step.
std::optional<FleetUpdateStep> step(FleetUpdateState reported, std::optional<FleetUpdateDetailStep> detail) {
  switch (reported) {
    case FleetUpdateState::checking: return FleetUpdateStep::check;
    case FleetUpdateState::downloading:
      if (!detail) return FleetUpdateStep::download;
      return *detail == FleetUpdateDetailStep::verifying ? FleetUpdateStep::verify : FleetUpdateStep::swap;
    case FleetUpdateState::installing: return FleetUpdateStep::swap;
    default: return std::nullopt;
  }
}

Summary summary(const std::vector<FleetUpdateTimeline>& timelines, Date runStartedAt) {
  Summary s;
  s.total = static_cast<std::int64_t>(timelines.size());
  std::optional<Date> latest;
  for (const auto& t : timelines) {
    if (!t.isDone()) continue;
    ++s.updated;
    // Keeps the latest finish among the done timelines, so elapsed ends with the last machine and
    // not at the present. Finishes 40 and 90 seconds after the run began give 90.
    if (t.finishedAt && (!latest || *t.finishedAt > *latest)) latest = t.finishedAt;
  }
  // A finish stamped before the run start counts as 0. With no finish time at all, elapsed keeps
  // its initial value.
  if (latest) s.elapsed = std::max(0.0, secondsBetween(runStartedAt, *latest));
  return s;
}

std::optional<double> waited(const FleetUpdateTimeline& timeline, Date runStartedAt) {
  if (!timeline.startedAt) return std::nullopt;
  const double w = secondsBetween(runStartedAt, *timeline.startedAt);
  // Short waits are not reported: 4.9 seconds gives no value, 5 gives 5. A start before the run
  // began gives none either.
  if (w >= 5) return w;
  return std::nullopt;
}

ResumeVerdict resumeVerdict(const Resume& resume, std::int64_t myBuild, Date now) {
  const double age = secondsBetween(resume.savedAt, now);
  // A negative age, from a clock set back since saving, is stale too. Age is tested before the
  // build, so an old record is discarded as stale even if its target build was reached.
  if (age < 0 || age > resumeMaxAge) return ResumeVerdict::discard("stale");
  // A build newer than the target also counts as updated.
  if (myBuild >= resume.targetBuild) return ResumeVerdict::resuming();
  return ResumeVerdict::discard("not-updated");
}

bool clientMarkerValid(const ClientMarker& marker, std::int64_t myBuild, Date now) {
  const double age = secondsBetween(marker.savedAt, now);
  // Both ends are included: a marker saved exactly 300 seconds ago still holds, while one stamped
  // in the future does not.
  return age >= 0 && age <= 300 && myBuild >= marker.targetBuild;
}

namespace {
// Covers line feed, vertical tab, form feed, carriage return, next line, and the Unicode line and
// paragraph separators.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
}  // namespace

std::vector<std::string> notes(const std::optional<std::string>& note, std::size_t limit) {
  std::vector<std::string> out;
  if (!note) return out;
  // Starts with one empty line so that back() is valid from the first character. A CR LF pair
  // makes an extra empty line, which has no bullet and so drops out below.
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
    // Trimming first lets indented bullets match. Lines without a bullet are left out altogether.
    for (const std::string bullet : {"- ", "* ", "\xE2\x80\xA2 "}) {
      if (line.rfind(bullet, 0) != 0) continue;
      std::string rest = Text::trimmingSpaces(std::string_view(line).substr(bullet.size()));
      if (!rest.empty()) out.push_back(std::move(rest));
      // Only one marker is taken off, so "- * x" yields "* x". The third marker above is U+2022
      // and a space in UTF-8.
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

std::vector<std::string> newNotes(const std::vector<std::string>& items, const std::optional<ShownNotes>& shown,
                                  std::int64_t installedBuild) {
  if (items.empty() || !shown) return items;
  std::string joined;
  // Shown text is compared as one string, so whoever fills ShownNotes must join the items with
  // single newlines and none at the end.
  for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? "\n" : "") + items[i];
  // Notes are held back only if the text is the same and the installed build has not dropped below
  // the one they were shown for. Shown for build 120, they appear again on build 118.
  if (shown->text == joined && installedBuild >= shown->build) return {};
  return items;
}

nlohmann::json toJson(const Resume::Row& r) {
  nlohmann::json o = {{"id", r.id.text()},
                      {"name", r.name},
                      {"isHost", r.isHost},
                      {"timeline", Trelvani::toJson(r.timeline)},
                      {"state", r.state}};
  Json::putOptional(o, "reason", r.reason);
  Json::putOptional(o, "fromBuild", r.fromBuild);
  if (r.deferredUntil) o["deferredUntil"] = JSONDate::encode(*r.deferredUntil);
  Json::putOptional(o, "platform", r.platform);
  return o;
}

nlohmann::json toJson(const Resume& r) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : r.rows) rows.push_back(toJson(row));
  nlohmann::json o = {{"requestId", r.requestId.text()},
                      {"targetBuild", r.targetBuild},
                      {"version", r.version},
                      {"downloadBytes", r.downloadBytes},
                      {"runStartedAt", JSONDate::encode(r.runStartedAt)},
                      {"savedAt", JSONDate::encode(r.savedAt)},
                      {"rows", rows}};
  Json::putOptional(o, "releaseNote", r.releaseNote);
  return o;
}

nlohmann::json toJson(const ClientMarker& m) {
  nlohmann::json o = {{"targetBuild", m.targetBuild}, {"savedAt", JSONDate::encode(m.savedAt)}};
  Json::putOptional(o, "hostName", m.hostName);
  return o;
}

nlohmann::json toJson(const ShownNotes& s) { return {{"build", s.build}, {"text", s.text}}; }

}  // namespace Trelvani::FleetUpdateProgress

namespace Trelvani {

using FleetUpdateProgress::ClientMarker;
using FleetUpdateProgress::Resume;
using FleetUpdateProgress::ShownNotes;

template <>
Resume::Row fromJson<Resume::Row>(const nlohmann::json& o) {
  Json::object(o, "Row");
  Resume::Row r;
  r.id = Json::field<UUID>(o, "id");
  r.name = Json::field<std::string>(o, "name");
  r.isHost = Json::field<bool>(o, "isHost");
  r.timeline = fromJson<FleetUpdateTimeline>(Json::member(o, "timeline"));
  r.state = Json::field<std::string>(o, "state");
  r.reason = Json::optionalField<std::string>(o, "reason");
  r.fromBuild = Json::optionalField<std::int64_t>(o, "fromBuild");
  r.deferredUntil = Json::optionalField<Date>(o, "deferredUntil");
  r.platform = Json::optionalField<std::string>(o, "platform");
  return r;
}

template <>
Resume fromJson<Resume>(const nlohmann::json& o) {
  Json::object(o, "Resume");
  Resume r;
  r.requestId = Json::field<UUID>(o, "requestId");
  r.targetBuild = Json::field<std::int64_t>(o, "targetBuild");
  r.version = Json::field<std::string>(o, "version");
  r.downloadBytes = Json::field<std::int64_t>(o, "downloadBytes");
  r.runStartedAt = Json::field<Date>(o, "runStartedAt");
  r.savedAt = Json::field<Date>(o, "savedAt");
  const auto& rows = Json::member(o, "rows");
  // Checked before the loop, because iterating a JSON object would walk its values as if they were
  // rows.
  if (!rows.is_array()) throw DecodingError(DecodingError::typeMismatch, "rows");
  // A row that fails to decode throws out of the loop, so a Resume is read whole or not at all.
  for (const auto& row : rows) r.rows.push_back(fromJson<Resume::Row>(row));
  r.releaseNote = Json::optionalField<std::string>(o, "releaseNote");
  return r;
}

template <>
ClientMarker fromJson<ClientMarker>(const nlohmann::json& o) {
  Json::object(o, "ClientMarker");
  return {Json::field<std::int64_t>(o, "targetBuild"), Json::field<Date>(o, "savedAt"),
          Json::optionalField<std::string>(o, "hostName")};
}

template <>
ShownNotes fromJson<ShownNotes>(const nlohmann::json& o) {
  Json::object(o, "ShownNotes");
  return {Json::field<std::int64_t>(o, "build"), Json::field<std::string>(o, "text")};
}

}  // namespace Trelvani
