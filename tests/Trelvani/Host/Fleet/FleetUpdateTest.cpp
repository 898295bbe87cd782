// Fleet update timelines, run summaries, rules, resume records and release
// notes, from their worked examples and edges.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Host/Fleet/FleetUpdateProgress.h"
#include "Trelvani/Host/Fleet/FleetUpdateRules.h"

using namespace Trelvani;
using namespace Trelvani::FleetUpdateRules;
using Step = FleetUpdateStep;
using SS = FleetUpdateTimeline::StepState;

namespace {
// A fixed start keeps the timelines independent of the real clock; at(s) is s seconds after it and
// may be negative.
const Date t0 = *JSONDate::fromReferenceSeconds(800'000'000);
Date at(double s) { return addingSeconds(t0, s); }
}  // namespace

TEST(FleetUpdateTimeline, EnterOnlyMovesForwardAndRecordsDurations) {
  FleetUpdateTimeline t;
  EXPECT_EQ(t.state(Step::check), SS::todo());
  t.enter(Step::download, at(0));
  t.progress(250, 1000, at(1));
  // Five steps share the bar: one finished step gives 0.2, and a quarter of the download adds 0.25
  // * 0.2 = 0.05.
  EXPECT_DOUBLE_EQ(t.fraction(), 0.25);
  t.enter(Step::verify, at(30));
  EXPECT_EQ(t.durations.at(Step::download), 30);
  // The byte counts belong to the download, so moving on to verify clears them.
  EXPECT_EQ(t.received, std::nullopt);
  EXPECT_EQ(t.total, std::nullopt);
  // A late step or progress message must not pull the timeline back; both calls are compared
  // against a full copy, so a change to a single field would show.
  const auto before = t;
  t.enter(Step::download, at(40));
  t.progress(1, 2, at(41));
  EXPECT_EQ(t, before);
  EXPECT_EQ(t.state(Step::download), SS::done(30.0));
  EXPECT_EQ(t.state(Step::verify), SS::active());
  EXPECT_EQ(t.state(Step::swap), SS::todo());

  FleetUpdateTimeline skip;
  skip.enter(Step::check, at(0));
  skip.enter(Step::swap, at(5));
  // Steps jumped over get no entry in durations, yet they read as done without a time because a
  // later step is current.
  EXPECT_EQ(skip.durations, (std::map<Step, double>{{Step::check, 5}}));
  EXPECT_EQ(skip.state(Step::download), SS::done(std::nullopt));
  // The start of swap is pushed past the next event to imitate a clock running backwards; 50 - 100
  // would be -50, and the recorded duration is held at 0.
  skip.currentSince = at(100);
  skip.enter(Step::restart, at(50));
  EXPECT_EQ(skip.durations.at(Step::swap), 0);
  skip.enter(Step::done, at(60));
  EXPECT_EQ(skip.finishedAt, at(60));
  EXPECT_EQ(skip.state(Step::done), SS::done(std::nullopt));
  // The span runs from the first step at 0 to the finish at 60. It is not a sum of the step
  // durations, which come to only 5 for check and swap.
  EXPECT_EQ(skip.activeDuration(), 60);
  EXPECT_EQ(skip.fraction(), 1);
}

TEST(FleetUpdateTimeline, ProgressClampsAndFractions) {
  // Received is held within 0 and the total, so 700 of 500 becomes 500 and -5 becomes 0. A total
  // of 0 gives no usable ratio, and both values stay unset.
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>>
      cases = {{700, 500, 500, 500}, {-5, 500, 0, 500}, {10, 0, std::nullopt, std::nullopt}};
  for (const auto& [r, tot, wantR, wantT] : cases) {
    FleetUpdateTimeline t;
    t.progress(r, tot, at(0));
    // Progress on a fresh timeline moves it to download without a separate enter call.
    EXPECT_EQ(t.current, Step::download);
    EXPECT_EQ(t.received, wantR);
    EXPECT_EQ(t.total, wantT);
  }
  FleetUpdateTimeline t;
  t.enter(Step::download, at(0));
  // With no byte counts yet, download contributes just the finished check step before it, which is
  // 1 / 5.
  EXPECT_DOUBLE_EQ(t.fraction(), 0.2);
  for (auto [s, f] : std::vector<std::pair<Step, double>>{{Step::verify, 0.4}, {Step::swap, 0.6}, {Step::restart, 0.8}}) {
    t.enter(s, at(1));
    EXPECT_DOUBLE_EQ(t.fraction(), f);
  }
  EXPECT_EQ(FleetUpdateTimeline{}.fraction(), 0);
}

TEST(FleetUpdateTimeline, JsonRoundTripAndStepRange) {
  FleetUpdateTimeline t;
  t.enter(Step::download, at(0));
  t.progress(5, 10, at(1));
  t.enter(Step::verify, at(2.5));
  EXPECT_EQ(fromJson<FleetUpdateTimeline>(toJson(t)), t);
  // Unset optionals are left out of the JSON, while durations is written even when empty and is
  // required on reading, as the empty object further down shows.
  EXPECT_EQ(toJson(FleetUpdateTimeline{}), (nlohmann::json{{"durations", nlohmann::json::array()}}));
  EXPECT_EQ(fleetUpdateStepFromRaw(6), std::nullopt);
  // The durations map travels as a flat array of step number and seconds in turn, so this is a
  // single pair whose step number 6 is out of range.
  EXPECT_THROW(fromJson<FleetUpdateTimeline>(nlohmann::json{{"durations", {6, 1.0}}}), DecodingError);
  EXPECT_THROW(fromJson<FleetUpdateTimeline>(nlohmann::json{{"current", 6}, {"durations", nlohmann::json::array()}}),
               DecodingError);
  EXPECT_THROW(fromJson<FleetUpdateTimeline>(nlohmann::json::object()), DecodingError);
  // An explicit null for an optional field reads the same as a missing key.
  EXPECT_EQ(fromJson<FleetUpdateTimeline>(nlohmann::json{{"durations", nlohmann::json::array()}, {"current", nullptr}}),
            FleetUpdateTimeline{});
}

TEST(FleetUpdateProgress, StepsSummaryAndWait) {
  using FleetUpdateProgress::step;
  // The detail step matters while downloading, where it tells verify and swap apart from the
  // download itself; for checking it is ignored, even when it says staging.
  EXPECT_EQ(step(FleetUpdateState::checking, FleetUpdateDetailStep::staging), Step::check);
  EXPECT_EQ(step(FleetUpdateState::downloading, std::nullopt), Step::download);
  EXPECT_EQ(step(FleetUpdateState::downloading, FleetUpdateDetailStep::verifying), Step::verify);
  EXPECT_EQ(step(FleetUpdateState::downloading, FleetUpdateDetailStep::staging), Step::swap);
  EXPECT_EQ(step(FleetUpdateState::installing, std::nullopt), Step::swap);
  // These states do not place a client on the timeline, so there is no step to enter.
  for (auto s : {FleetUpdateState::capable, FleetUpdateState::deferred, FleetUpdateState::failed, FleetUpdateState::needsUser})
    EXPECT_EQ(step(s, std::nullopt), std::nullopt);

  FleetUpdateTimeline a, b, c;
  a.enter(Step::done, at(40));
  b.enter(Step::done, at(95));
  c.enter(Step::check, at(4.9));
  // The time is that of the latest finish, 95 seconds after the start, and not the sum 40 + 95.
  // The unfinished third timeline counts in the total of 3 only.
  EXPECT_EQ(FleetUpdateProgress::summary({a, b, c}, t0), (FleetUpdateProgress::Summary{2, 3, 95.0}));
  EXPECT_EQ(FleetUpdateProgress::summary({c}, t0), (FleetUpdateProgress::Summary{0, 1, std::nullopt}));
  // A wait is reported from 5 seconds on: a first step at 4.9 gives nothing, one at exactly 5
  // gives 5.0.
  EXPECT_EQ(FleetUpdateProgress::waited(c, t0), std::nullopt);
  FleetUpdateTimeline d;
  d.enter(Step::check, at(5));
  EXPECT_EQ(FleetUpdateProgress::waited(d, t0), 5.0);
}

TEST(FleetUpdateRules, ClientSide) {
  // Without an explicit setting the result is the opposite of the first argument; an explicit
  // false turns it off even where the default would be on.
  EXPECT_TRUE(isEnabled(false, std::nullopt));
  EXPECT_FALSE(isEnabled(true, std::nullopt));
  EXPECT_FALSE(isEnabled(false, false));
  // With the second argument true nothing is suppressed, although the other conditions hold; the
  // next two lines show which of the last two arguments leads to which reason.
  EXPECT_EQ(suppressOwnCheck(true, true, true, true, true), std::nullopt);
  EXPECT_EQ(suppressOwnCheck(true, false, true, true, false), "host");
  EXPECT_EQ(suppressOwnCheck(true, false, true, false, true), "remembered-client");
  // The first call fails each condition and reports just the first one. The following lines clear
  // one condition at a time, which pins the order disabled, role, not-master, not-newer.
  EXPECT_EQ(clientVerdict(false, false, false, 1, 2), HintVerdict::ignore("disabled"));
  EXPECT_EQ(clientVerdict(true, false, false, 1, 2), HintVerdict::ignore("role"));
  EXPECT_EQ(clientVerdict(true, true, false, 1, 2), HintVerdict::ignore("not-master"));
  // An equal build is ignored; the offered one has to be strictly greater.
  EXPECT_EQ(clientVerdict(true, true, true, 5, 5), HintVerdict::ignore("not-newer"));
  EXPECT_EQ(clientVerdict(true, true, true, 6, 5), HintVerdict::accept());

  // The limit of 15 seconds is exclusive, and an unknown value does not defer. Focus defers
  // however large the value is.
  EXPECT_EQ(deferReason(14.9, false), "local-active");
  EXPECT_EQ(deferReason(15.0, false), std::nullopt);
  EXPECT_EQ(deferReason(std::nullopt, false), std::nullopt);
  EXPECT_EQ(deferReason(100.0, true), "focus");
  // 15 - 3.2 leaves 11.8, rounded up to 12 so that the wait does not end early. Past 15 seconds
  // the remainder stays at 0.
  EXPECT_EQ(quietRemaining(3.2, "local-active"), 12);
  EXPECT_EQ(quietRemaining(20.0, "local-active"), 0);
  EXPECT_EQ(quietRemaining(3.2, "focus"), std::nullopt);
  EXPECT_EQ(quietRemaining(std::nullopt, "local-active"), std::nullopt);
  // Converting a double outside the 64-bit range to an integer is undefined in C++, so the huge
  // value must saturate first; NaN has no sensible remainder and yields nothing.
  EXPECT_EQ(quietRemaining(-1e300, "local-active"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(quietRemaining(std::nan(""), "local-active"), std::nullopt);
  // The delay is kept within 1 and 10 seconds, and a missing value takes the upper end.
  EXPECT_EQ(recheckDelay(std::nullopt), 10);
  EXPECT_EQ(recheckDelay(0), 1);
  EXPECT_EQ(recheckDelay(7), 7);
  EXPECT_EQ(recheckDelay(40), 10);
}

TEST(FleetUpdateRules, HostSide) {
  using CS = ClientState;
  EXPECT_EQ(clientState(FleetUpdateState::capable), CS::pending);
  EXPECT_EQ(clientState(FleetUpdateState::installing), CS::working);
  // A client without a known build cannot be offered the update, and for the same reason needsHint
  // is false for it below.
  EXPECT_EQ(offerState(std::nullopt, 5), CS::incapable);
  EXPECT_EQ(offerState(5, 5), CS::done);
  EXPECT_EQ(offerState(4, 5), CS::pending);
  EXPECT_TRUE(needsHint(4, 5));
  EXPECT_FALSE(needsHint(std::nullopt, 5));

  // Done, failed and offline clients do not hold the host back. A pending one does until 600
  // seconds have passed, and an empty list lets the host go at once.
  EXPECT_TRUE(hostShouldSelfUpdate({CS::done, CS::failed, CS::offline}, 10));
  EXPECT_FALSE(hostShouldSelfUpdate({CS::pending}, 599));
  EXPECT_TRUE(hostShouldSelfUpdate({CS::pending}, 600));
  EXPECT_TRUE(hostShouldSelfUpdate({}, 0));
  const Date now = at(1000);
  // A deferral whose end has just passed still holds the host for 20 seconds, so -19 waits and -20
  // does not. An end 31 seconds ahead or an unknown end does not hold it.
  EXPECT_FALSE(hostShouldSelfUpdate({CS::deferred}, {addingSeconds(now, -19)}, 1, now));
  EXPECT_TRUE(hostShouldSelfUpdate({CS::deferred}, {addingSeconds(now, -20)}, 1, now));
  EXPECT_TRUE(hostShouldSelfUpdate({CS::deferred}, {addingSeconds(now, 31)}, 1, now));
  EXPECT_TRUE(hostShouldSelfUpdate({CS::done, CS::deferred}, {std::nullopt}, 1, now));
  EXPECT_FALSE(deferEndMoved(std::nullopt, std::nullopt));
  EXPECT_TRUE(deferEndMoved(now, std::nullopt));
  // A shift of 15 seconds is tolerated and 15.5 is not, and an earlier end counts as well as a
  // later one. Gaining or losing the end altogether is also a move.
  EXPECT_FALSE(deferEndMoved(now, addingSeconds(now, 15)));
  EXPECT_TRUE(deferEndMoved(now, addingSeconds(now, -15.5)));

  EXPECT_EQ(latecomerTarget(10, 9), 10);
  EXPECT_EQ(latecomerTarget(10, std::nullopt), std::nullopt);
  // The 30-second pause applies to repeating the same build. A hint for build 9 does not delay one
  // for build 10.
  EXPECT_FALSE(mayResendLatecomer(SentHint{10, at(0)}, 10, at(29)));
  EXPECT_TRUE(mayResendLatecomer(SentHint{10, at(0)}, 10, at(30)));
  EXPECT_TRUE(mayResendLatecomer(SentHint{9, at(0)}, 10, at(1)));
  EXPECT_TRUE(mayResendLatecomer(std::nullopt, 10, at(0)));

  // A link lost while installing is taken as the expected restart, unless the client already
  // counts as done. The same loss while checking has no effect.
  EXPECT_EQ(linkDownEffect(true, FleetUpdateState::installing, CS::working, 5.0), LinkDownEffect::restart);
  EXPECT_EQ(linkDownEffect(true, FleetUpdateState::installing, CS::done, 5.0), LinkDownEffect::none);
  EXPECT_EQ(linkDownEffect(true, FleetUpdateState::checking, CS::working, 5.0), LinkDownEffect::none);
  EXPECT_EQ(linkDownEffect(true, std::nullopt, CS::pending, 60.0), LinkDownEffect::offline);
  EXPECT_EQ(linkDownEffect(false, std::nullopt, CS::pending, std::nullopt), LinkDownEffect::none);
  // The restart is overdue from exactly 30 seconds on, but not when the third argument is true.
  EXPECT_TRUE(restartOverdue(CS::working, at(0), false, at(30)));
  EXPECT_FALSE(restartOverdue(CS::working, at(0), true, at(30)));
  // Pending and deferred clients go offline at 60 seconds. A working one also needs its last
  // argument to reach 30, and a failed one keeps its state.
  EXPECT_FALSE(continuedOfflineAfterGrace(CS::pending, false, 59, std::nullopt));
  EXPECT_TRUE(continuedOfflineAfterGrace(CS::deferred, false, 60, std::nullopt));
  EXPECT_FALSE(continuedOfflineAfterGrace(CS::working, false, 60, 29.0));
  EXPECT_TRUE(continuedOfflineAfterGrace(CS::working, false, 60, 30.0));
  EXPECT_FALSE(continuedOfflineAfterGrace(CS::failed, false, 60, std::nullopt));
  EXPECT_TRUE(continuedShouldFinish({CS::pending, CS::done}, 600));
  EXPECT_FALSE(continuedShouldFinish({CS::working}, 600));
  // Unlike hostShouldSelfUpdate, which accepts an empty list at 0 seconds, this rule still waits
  // at 599; a working client holds it even at 600.
  EXPECT_FALSE(continuedShouldFinish({}, 599));
}

TEST(FleetUpdateProgress, ResumeMarkerAndJson) {
  using namespace FleetUpdateProgress;
  // The braces fill the members by position, so reordering the fields of Resume would break this
  // line or silently swap the two dates.
  Resume r{UUID::random(), 412, "4.12", 5'000'000, at(-100), at(0), {}, "- neu"};
  Resume::Row row;
  row.id = UUID::random();
  row.name = "Studio";
  row.state = "working";
  row.reason = "focus";
  row.fromBuild = 411;
  row.deferredUntil = at(30);
  row.platform = "mac";
  row.timeline.enter(Step::download, at(1));
  Resume::Row host;
  host.id = UUID::random();
  host.name = "Host";
  host.isHost = true;
  host.state = "pending";
  r.rows.push_back(row);
  r.rows.push_back(host);
  EXPECT_EQ(fromJson<Resume>(toJson(r)), r);
  // The host row sets no platform, and the key must be absent rather than null.
  EXPECT_FALSE(toJson(r.rows[1]).contains("platform"));

  EXPECT_EQ(resumeVerdict(r, 412, at(899)), ResumeVerdict::resuming());
  EXPECT_EQ(resumeVerdict(r, 412, at(901)), ResumeVerdict::discard("stale"));
  // at(-10) lies after the first date of the record, at(-100), but before the second, at(0). A
  // record from the future is stale too.
  EXPECT_EQ(resumeVerdict(r, 412, at(-10)), ResumeVerdict::discard("stale"));
  EXPECT_EQ(resumeVerdict(r, 411, at(10)), ResumeVerdict::discard("not-updated"));
  // Both objections apply here, the wrong build and the age, and staleness is the one reported.
  EXPECT_EQ(resumeVerdict(r, 411, at(1000)), ResumeVerdict::discard("stale"));

  const ClientMarker m{412, at(0), "Studio"};
  EXPECT_EQ(fromJson<ClientMarker>(toJson(m)), m);
  // The marker holds up to and including 300 seconds, and just for the build it names.
  EXPECT_TRUE(clientMarkerValid(m, 412, at(300)));
  EXPECT_FALSE(clientMarkerValid(m, 412, at(301)));
  EXPECT_FALSE(clientMarkerValid(m, 411, at(1)));
  EXPECT_EQ(fromJson<ShownNotes>(toJson(ShownNotes{410, "a\nb"})), (ShownNotes{410, "a\nb"}));
}

TEST(FleetUpdateProgress, ReleaseNotes) {
  using namespace FleetUpdateProgress;
  // The text mixes line endings and bullet signs on purpose. The bytes E2 80 A2 are the UTF-8
  // bullet; the lone star has no text and -ohne lacks the space after the dash, so neither becomes
  // a note.
  const std::string note = "Neu in 4.12\n- Schnellere Kopplung\r\n* \n  \xE2\x80\xA2 Weniger Ruckeln\nEinfach so\n-ohne";
  EXPECT_EQ(notes(note, 5), (std::vector<std::string>{"Schnellere Kopplung", "Weniger Ruckeln"}));
  EXPECT_EQ(notes(note, 1), std::vector<std::string>{"Schnellere Kopplung"});
  // These byte sequences are the Unicode line and paragraph separators, which must split lines
  // just as a newline does.
  EXPECT_EQ(notes("\xE2\x80\xA8- a\xE2\x80\xA9- b", 5), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(notes(std::nullopt, 5).empty());
  EXPECT_EQ(firstNote(note), "Schnellere Kopplung");
  EXPECT_EQ(firstNote("kein Punkt"), std::nullopt);

  const std::vector<std::string> items = {"a", "b"};
  // The stored text is the item list joined by newlines, which is what makes it comparable with
  // items.
  const ShownNotes shown{410, "a\nb"};
  EXPECT_TRUE(newNotes(items, shown, 410).empty());
  // A newer build with unchanged notes has nothing new to show.
  EXPECT_TRUE(newNotes(items, shown, 411).empty());
  // For a build below the recorded one the list comes back even though its text is the same.
  EXPECT_EQ(newNotes(items, shown, 409), items);
  // The comparison covers the whole list, so one changed item brings back the unchanged one as
  // well.
  EXPECT_EQ(newNotes({"a", "c"}, shown, 411), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(newNotes(items, std::nullopt, 1), items);
}
