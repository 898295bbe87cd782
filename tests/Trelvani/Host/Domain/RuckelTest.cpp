/*
 * Follows packet timings to a verdict on where a connection hangs. The stall meter compares send
 * and arrival gaps and closes a report about every five seconds; reports travel as event packets,
 * feed a link history that switches detection on and off, and are joined with echo and sender
 * figures in the assessment. Unknown ranks below green, so missing data does not hide a real
 * grade. Meters and histories carry state, so the calls inside a test build on each other, and
 * times are passed in rather than read from a clock.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Trelvani/Host/Domain/Ruckel.h"
#include "Trelvani/Host/Domain/RuckelAssessment.h"
#include "Trelvani/Host/Domain/RuckelMeters.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/PacketError.h"
#include "Trelvani/Host/Protocol/RuckelReportMessage.h"

using namespace Trelvani;
using L = RuckelLevel;

namespace {
constexpr std::uint64_t T0 = 1'800'000'000'000ull;  // a plausible wall-clock send time

// Fields not set here keep their defaults, so radio and load stay absent unless a test adds them.
RuckelReport report(std::int64_t active, std::int64_t stalls, std::int64_t big) {
  RuckelReport r;
  r.periodMs = 5000;
  r.activeMs = active;
  r.stalls = stalls;
  r.bigStalls = big;
  return r;
}
}  // namespace

TEST(RuckelLevels, OrderRawTextsAndLineGrades) {
  EXPECT_LT(L::unknown, L::green);
  EXPECT_EQ(worst(L::yellow, L::green), L::yellow);
  EXPECT_EQ(ruckelLevel("red"), L::red);
  EXPECT_EQ(ruckelLevel("Red"), std::nullopt);
  struct Case {
    std::int64_t active, stalls, big, min;
    L level;
  };
  // The grade follows stalls per minute of active time: 12 in 60 s is yellow, 11 is still green
  // even with two big ones, and 2 in 3 s makes 40 per minute, red. Less active time than the
  // minimum gives unknown, and so does zero time with a zero minimum, since no rate can be formed
  // from it.
  const Case cases[] = {{3000, 1, 1, 3000, L::yellow}, {3000, 2, 2, 3000, L::red},   {60000, 11, 2, 3000, L::green},
                        {999, 0, 0, 1000, L::unknown}, {0, 0, 0, 0, L::unknown},      {60000, 60, 0, 1000, L::red},
                        {60000, 12, 0, 1000, L::yellow}, {60000, 0, 0, 1000, L::green}};
  for (const auto& c : cases)
    EXPECT_EQ(RuckelLineRule::level(c.active, c.stalls, c.big, c.min), c.level) << c.active << " " << c.stalls;
}

TEST(RuckelStallMeter, StallsActiveTimeAndPeriods) {
  RuckelStallMeter m;
  // Implausible send times change nothing.
  EXPECT_FALSE(m.note(0, 0, 1));
  EXPECT_EQ(m.packets, 0);
  // A NaN arrival would poison every gap and sum computed after it, so it is dropped before the
  // packet is even counted.
  EXPECT_FALSE(m.note(std::numeric_limits<double>::quiet_NaN(), T0, 1));
  EXPECT_EQ(m.packets, 0);

  EXPECT_FALSE(m.note(1000, T0, 1));  // opens the period
  EXPECT_FALSE(m.note(1540, T0 + 500, 1));   // gap 500 is active, excess 40 is a stall
  EXPECT_EQ(m.activeMs, 500);
  EXPECT_EQ(m.stalls, 1);
  // Arrivals are 651 ms apart and sends 501 ms, which leaves the excess of 150. Active time takes
  // only send gaps up to 500 ms, as a longer pause means nothing was being sent.
  EXPECT_FALSE(m.note(2191, T0 + 1001, 1));  // gap 501 is not active; excess 150 is big
  EXPECT_EQ(m.activeMs, 500);
  EXPECT_EQ(m.bigStalls, 1);
  // The onset is where the gap began, counted from the period start: 1540 - 1000 = 540. The
  // duration is the excess, not the whole gap.
  EXPECT_EQ(m.onsets, std::vector<std::int64_t>{540});
  EXPECT_EQ(m.bigDurations, std::vector<std::int64_t>{150});
  // Sent before the previous packet: counted, nothing else.
  EXPECT_FALSE(m.note(2200, T0 + 900, 1));
  EXPECT_EQ(m.packets, 4);
  // The newest send time stays the reference; moving it back would make the next send gap look
  // longer than it was.
  EXPECT_EQ(*m.lastSentMs, T0 + 1001);
  // Steady traffic until the period closes at 5000 ms after its start.
  std::optional<RuckelReport> r;
  double arrival = 2191;
  std::uint64_t sent = T0 + 1001;
  // After 38 steps the period is 4991 ms old and stays open; the 39th brings it to 5091 and closes
  // it. The closing packet still belongs to the old period, so its gap and count are included.
  while (!r) {
    arrival += 100;
    sent += 100;
    r = m.note(arrival, sent, 77);
  }
  EXPECT_EQ(arrival, 6091);
  EXPECT_EQ(r->periodMs, 5091);
  EXPECT_EQ(r->activeMs, 500 + 3900);
  EXPECT_EQ(r->stalls, 2);
  EXPECT_EQ(r->bigStalls, 1);
  EXPECT_EQ(r->maxExcessMs, 150);
  // The report takes its timestamp from the call that closed the period, the only ones with 77
  // being those in the loop.
  EXPECT_EQ(r->timestamp, 77u);
  EXPECT_EQ(r->packets, 4 + 39);
  EXPECT_EQ(m.packets, 0);
  EXPECT_EQ(*m.periodStartMs, 6091);
}

TEST(RuckelStallMeter, AThinPeriodIsDiscardedAndOnsetsAreCapped) {
  RuckelStallMeter m;
  m.note(0, T0, 1);
  // 999.9 ms of active time: no report, but the next period starts anyway.
  m.activeMs = 999.9;
  // The 5000 ms send gap is too long to add active time, so the sum stays just under the 1000 ms a
  // report needs.
  EXPECT_FALSE(m.note(5000, T0 + 5000, 1));
  EXPECT_EQ(*m.periodStartMs, 5000);

  // The 33rd big stall is counted but gets no onset.
  RuckelStallMeter many;
  many.note(0, T0, 1);
  // Each packet is sent 1 ms and arrives 151 ms after the one before, an excess of 150 and thus a
  // big stall. The last arrives at 4983 ms, before the period would close and reset the counts.
  for (int i = 1; i <= 33; ++i) many.note(i * 151.0, T0 + static_cast<std::uint64_t>(i), 1);
  EXPECT_EQ(many.bigStalls, 33);
  // Both lists stop at 32 together, so they stay matched by index.
  EXPECT_EQ(many.onsets.size(), 32u);
  EXPECT_EQ(many.bigDurations.size(), 32u);
}

TEST(RuckelSenderMeterAndEchoWindow, Grades) {
  RuckelSenderMeter s;
  const std::uint64_t now = T0;
  for (int i = 0; i < 99; ++i) s.note(now - 100, now);
  // 99 sends are one too few for a grade, however late they were.
  EXPECT_EQ(s.summary(now).level(), L::unknown);
  s.note(now - 40, now);  // exactly 40 ms is not late
  auto sum = s.summary(now);
  EXPECT_EQ(sum.sends, 100);
  EXPECT_EQ(sum.late, 99);
  EXPECT_EQ(sum.maxDelayMs, 100);
  EXPECT_EQ(RuckelSenderMeter::level(100, 5), L::red);
  EXPECT_EQ(RuckelSenderMeter::level(100, 1), L::yellow);
  EXPECT_EQ(RuckelSenderMeter::level(100, 0), L::green);
  s.note(0, now);  // no wall-clock capture time
  EXPECT_EQ(s.summary(now).sends, 100);
  // Old buckets leave the summary after a minute and are pruned.
  for (std::uint64_t b = 1; b <= 20; ++b) s.note(now + b * 5000, now + b * 5000);
  EXPECT_LE(s.buckets.size(), 17u);
  // One send falls into each 5-second bucket, so the last minute holds 12. The 100 sends at the
  // start are long outside it.
  EXPECT_EQ(s.summary(now + 20 * 5000).sends, 12);

  // Four samples are too few to grade. After that the share counts: 1 of 10 is red, 1 of 50 is
  // yellow.
  EXPECT_EQ(RuckelEchoWindow::level(4, 4), L::unknown);
  EXPECT_EQ(RuckelEchoWindow::level(10, 1), L::red);
  EXPECT_EQ(RuckelEchoWindow::level(50, 1), L::yellow);
  RuckelEchoWindow e;
  // Only values above 50 are high, so 50 itself is not. The sample added at 60001 ms later pushes
  // this one out but keeps the second.
  e.note(51, now);
  e.note(50, now + 1000);
  EXPECT_EQ(e.summary(now + 1000), (RuckelEchoWindow::Summary{2, 1}));
  EXPECT_EQ(e.summary(now + 1000).highShare(), 0.5);
  e.note(10, now + 60001);
  EXPECT_EQ(e.samples.size(), 2u);
  EXPECT_EQ(RuckelEchoWindow::Summary{}.highShare(), std::nullopt);
}

TEST(RuckelPattern, SeriesScatteredAndNone) {
  using namespace RuckelPatterns;
  EXPECT_EQ(classify({}, {}), RuckelPattern::none);
  EXPECT_EQ(classify({0, 500, 1000, 1500}, {200, 200, 200, 200}), RuckelPattern::series);
  // A series needs four or more even, long stalls. From here each line breaks one condition:
  // durations too short, a last gap of 1600 instead of 500, only three stalls, lists of unequal
  // length.
  EXPECT_EQ(classify({0, 500, 1000, 1500}, {100, 100, 100, 100}), RuckelPattern::scattered);
  EXPECT_EQ(classify({0, 500, 1000, 2600}, {200, 200, 200, 200}), RuckelPattern::scattered);
  EXPECT_EQ(classify({0, 500, 1000}, {200, 200, 200}), RuckelPattern::scattered);
  EXPECT_EQ(classify({0, 500, 1000, 1500}, {200, 200, 200}), RuckelPattern::scattered);
  EXPECT_EQ(combine({}), RuckelPattern::none);
  EXPECT_EQ(combine({RuckelPattern::none, RuckelPattern::scattered, RuckelPattern::series}), RuckelPattern::series);
}

TEST(RuckelLinkHistory, HysteresisAgeAndTimeline) {
  const Date t0 = Date{} + std::chrono::seconds(1'800'000'000);
  auto at = [&](double s) { return addingSeconds(t0, s); };
  RuckelLinkHistory h;
  const RuckelReport red = report(1000, 10, 10), green = report(5000, 0, 0), thin = report(999, 50, 50);
  EXPECT_FALSE(h.add(red, at(0)));
  // With 999 ms of active time this report is too thin to count. It neither adds to the red streak
  // nor breaks it: the reds at 0, 10 and 15 make the three that switch detection on.
  EXPECT_FALSE(h.add(thin, at(5)));
  EXPECT_FALSE(h.add(red, at(10)));
  EXPECT_EQ(h.add(red, at(15)), RuckelLinkHistory::Change::on);
  EXPECT_FALSE(h.add(green, at(20)));
  EXPECT_FALSE(h.add(green, at(25)));
  EXPECT_FALSE(h.add(green, at(30)));
  // The yellow also restarts the count towards off. Four greens in a row are needed, so the three
  // before it are lost and the change comes only at 55.
  EXPECT_FALSE(h.add(report(3000, 1, 1), at(35)));  // yellow keeps it on
  EXPECT_TRUE(h.isDetected);
  for (double s : {40, 45, 50}) EXPECT_FALSE(h.add(green, at(s)));
  EXPECT_EQ(h.add(green, at(55)), RuckelLinkHistory::Change::off);

  RuckelLinkHistory aging;
  aging.add(red, at(0));
  // Adding a report drops those that have grown too old; after 121 seconds the first is gone.
  aging.add(green, at(121));
  EXPECT_EQ(aging.reports.size(), 1u);

  RuckelLinkHistory empty;
  EXPECT_EQ(empty.timeline(at(0), 12, 5), std::vector<L>(12, L::unknown));
  EXPECT_TRUE(empty.timeline(at(0), 0, 5).empty());
  RuckelLinkHistory t;
  // Twelve slots of 5 seconds cover one minute, oldest first. An age of 59 falls into the first
  // slot and an age of 2 into the last.
  t.add(green, at(100 - 59));
  t.add(green, at(100 - 60));
  t.add(red, at(100 - 2));
  const auto line = t.timeline(at(100), 12, 5);
  EXPECT_EQ(line.front(), L::green);
  EXPECT_EQ(line.back(), L::red);
  EXPECT_EQ(t.recent(at(100)).size(), 3u);
  // A report exactly 60 seconds old is still recent; half a second later it is not.
  EXPECT_EQ(t.recent(at(100.5)).size(), 2u);
  EXPECT_EQ(t.latestRadio(), std::nullopt);
  RuckelReport withRadio = green;
  withRadio.radio = RuckelRadio{};
  t.add(withRadio, at(101));
  t.add(green, at(102));
  // The search goes back past the newest report, which has no radio data, to the last one that
  // does.
  EXPECT_EQ(t.latestRadio(), RuckelRadio{});
}

TEST(RuckelAssessment, LineSenderAndWhere) {
  // All four samples are high, yet four are too few, so the echo says nothing and the red comes
  // from the sender alone.
  const auto noEcho = RuckelEchoWindow::Summary{4, 4};
  const auto senderRed = RuckelSenderMeter::Summary{100, 10, 90};
  auto a = RuckelAssessment::assess({}, noEcho, senderRed);
  EXPECT_EQ(a.line, L::unknown);
  EXPECT_EQ(a.lineSource, "-");
  EXPECT_EQ(a.overall, L::red);
  EXPECT_EQ(a.maxStallMs, std::nullopt);
  EXPECT_EQ(a.pattern, RuckelPattern::none);
  EXPECT_EQ(a.whereItHangs(), RuckelAssessment::Where::sender);

  // One second of active time is too little for a stall rate, so the echo share of 1 in 10 decides
  // the line.
  a = RuckelAssessment::assess({report(1000, 0, 0)}, RuckelEchoWindow::Summary{10, 1}, {});
  EXPECT_EQ(a.lineSource, "echo");
  EXPECT_EQ(a.line, L::red);
  EXPECT_EQ(a.stallsPerMin, std::nullopt);
  EXPECT_EQ(a.whereItHangs(), RuckelAssessment::Where::line);

  RuckelReport r = report(3000, 3, 0);
  r.maxExcessMs = 80;
  a = RuckelAssessment::assess({r, report(3000, 0, 0)}, {}, {});
  EXPECT_EQ(a.lineSource, "stalls");
  EXPECT_EQ(a.activeMs, 6000);
  // Active time and stalls are summed over the reports before dividing: 3 stalls in 6 seconds are
  // 30 per minute.
  EXPECT_EQ(a.stallsPerMin, 30.0);
  EXPECT_EQ(a.line, L::yellow);
  EXPECT_EQ(a.maxStallMs, 80);

  // The two unknowns are not treated alike. A green line is enough to say nowhere, but a green
  // sender says nothing about an ungraded line.
  RuckelAssessment w;
  w.sender = L::green;
  w.line = L::unknown;
  EXPECT_EQ(w.whereItHangs(), RuckelAssessment::Where::unknown);
  w.sender = L::unknown;
  w.line = L::green;
  EXPECT_EQ(w.whereItHangs(), RuckelAssessment::Where::nowhere);
  w.sender = L::yellow;
  w.line = L::red;
  EXPECT_EQ(w.whereItHangs(), RuckelAssessment::Where::both);
}

TEST(RuckelNoticeRule, OncePerDayAndOnlyWhenEverythingAgrees) {
  EXPECT_EQ(RuckelNoticeRule::decide(true, true, true, true, false, "2026-12-17", "2026-12-18").show, true);
  EXPECT_EQ(RuckelNoticeRule::decide(true, true, true, true, false, "2026-12-18", "2026-12-18").reason, "today");
  // Every condition fails here, and the reason shows that detection is checked first. The cases
  // below fail one condition each.
  EXPECT_EQ(RuckelNoticeRule::decide(false, false, false, false, true, "2026-12-18", "2026-12-18").reason,
            "not-detected");
  EXPECT_EQ(RuckelNoticeRule::decide(true, false, true, true, false, std::nullopt, "x").reason, "role");
  EXPECT_EQ(RuckelNoticeRule::decide(true, true, false, true, false, std::nullopt, "x").reason, "flag");
  EXPECT_EQ(RuckelNoticeRule::decide(true, true, true, false, false, std::nullopt, "x").reason, "disabled");
  EXPECT_EQ(RuckelNoticeRule::decide(true, true, true, true, true, std::nullopt, "x").reason, "window-open");
  const Date lateEvening = Date{} + std::chrono::seconds(1'797'465'600 + 23 * 3600);  // 2026-12-17 23:00 UTC
  EXPECT_EQ(RuckelNoticeRule::dayKey(lateEvening, std::chrono::seconds(0)), "2026-12-17");
  // The offset is applied before the date is cut off, so 23:00 UTC is already 01:00 of the next
  // day.
  EXPECT_EQ(RuckelNoticeRule::dayKey(lateEvening, std::chrono::hours(2)), "2026-12-18");
}

TEST(RuckelRecords, RadioLoadAndChannel) {
  EXPECT_EQ(RuckelRadio::fromEnvironmentFields({}), RuckelRadio{});
  // Unreadable text, "-" and an rssi of 0 count as not measured and leave the field empty instead
  // of storing a false value.
  const auto r = RuckelRadio::fromEnvironmentFields(
      {{"wifi", "Buero"}, {"ch", "abc"}, {"band", "-"}, {"rssi", "0"}, {"vmnet", ""}, {"power", "battery"},
       {"lowPower", "1"}});
  EXPECT_EQ(r, (RuckelRadio{"Buero", std::nullopt, std::nullopt, std::nullopt, false, true, true}));
  const auto r2 = RuckelRadio::fromEnvironmentFields({{"ch", "+44"}, {"rssi", "-61"}, {"band", "5GHz"}, {"vmnet", "x"}});
  EXPECT_EQ(r2.channel, 44);
  EXPECT_EQ(r2.rssi, -61);
  EXPECT_EQ(r2.band, "5GHz");
  EXPECT_TRUE(r2.vm);

  // The load is rounded to one decimal, with 2.25 going up. Zero cores are refused because perCore
  // divides by them. Negative zero passes, as it does not compare below zero.
  EXPECT_EQ(RuckelLoad::make(2.25, 4), (RuckelLoad{2.3, 4}));
  EXPECT_EQ(RuckelLoad::make(-0.5, 4), std::nullopt);
  EXPECT_EQ(RuckelLoad::make(1.0, 0), std::nullopt);
  EXPECT_EQ(RuckelLoad::make(std::numeric_limits<double>::infinity(), 4), std::nullopt);
  EXPECT_TRUE(RuckelLoad::make(-0.0, 2));
  EXPECT_EQ((RuckelLoad{2.0, 4}.perCore()), 0.5);

  EXPECT_EQ(RuckelChannelRule::isRecommended(149), true);
  EXPECT_EQ(RuckelChannelRule::isRecommended(36), false);
  EXPECT_EQ(RuckelChannelRule::isRecommended(std::nullopt), std::nullopt);
}

TEST(RuckelReportMessage, RoundTripsAndRefusals) {
  RuckelReport r = report(4000, 5, 2);
  r.onsetsMs = {10, 900};
  r.bigStallMs = {200, 180};
  r.timestamp = T0;
  EventPacket p = toEventPacket(r);
  EXPECT_EQ(p.eventType, 0x90);
  EXPECT_EQ(p.timestamp, T0);
  const std::string text(p.payload.begin(), p.payload.end());
  // Absent records are left out of the JSON altogether, not written as null.
  EXPECT_EQ(text.find("radio"), std::string::npos);
  EXPECT_EQ(text.find("load"), std::string::npos);
  EXPECT_EQ(toRuckelReport(p), r);
  r.radio = RuckelRadio{"w", 149, "5", -50, true, false, false};
  r.load = RuckelLoad{1.5, 8};
  EXPECT_EQ(toRuckelReport(toEventPacket(r)), r);

  auto raw = [](std::uint8_t type, const std::string& json) {
    return EventPacket{type, 0, std::vector<std::uint8_t>(json.begin(), json.end())};
  };
  // -1 stands for a packet that was read, so acceptance and refusal can be compared in the same
  // way. Only PacketError is caught; another exception fails the test.
  auto code = [](const EventPacket& packet) {
    try {
      toRuckelReport(packet);
      return -1;
    } catch (const PacketError& e) {
      return static_cast<int>(e.code);
    }
  };
  const std::string base =
      R"("periodMs":5000,"packets":1,"maxExcessMs":0,"timestamp":1,"activeMs":)";
  auto body = [&](const std::string& active, const std::string& stalls, const std::string& big,
                  const std::string& onsets, const std::string& durations, const std::string& extra = "") {
    return "{" + base + active + R"(,"stalls":)" + stalls + R"(,"bigStalls":)" + big + R"(,"onsetsMs":)" + onsets +
           R"(,"bigStallMs":)" + durations + extra + "}";
  };
  std::string many = "[";
  for (int i = 0; i < 33; ++i) many += (i ? ",1" : "1");
  many += "]";
  EXPECT_EQ(code(raw(0x91, body("1", "0", "0", "[]", "[]"))), PacketError::unknownEventType);
  EXPECT_EQ(code(raw(0x90, body("1", "0", "0", many, many))), PacketError::invalidPayload);
  // Onsets and durations belong together by index, so lists of different length are refused.
  EXPECT_EQ(code(raw(0x90, body("1", "0", "0", "[1,2]", "[1]"))), PacketError::invalidPayload);
  EXPECT_EQ(code(raw(0x90, body("-1", "0", "0", "[]", "[]"))), PacketError::invalidPayload);
  // Big stalls are a part of all stalls, so 5 of 4 cannot be, while 5 of 5 is accepted below. The
  // lists may be empty even when the count is not.
  EXPECT_EQ(code(raw(0x90, body("1", "4", "5", "[]", "[]"))), PacketError::invalidPayload);
  EXPECT_EQ(code(raw(0x90, "[1]")), PacketError::invalidPayload);
  EXPECT_EQ(code(raw(0x90, body("1", "5", "5", "[]", "[]"))), -1);
  // A load never fails to read; a mistyped one grades nothing.
  const auto odd = toRuckelReport(raw(0x90, body("1", "5", "5", "[]", "[]", R"(,"load":{"load1":"x"})")));
  // The unreadable load becomes an impossible value rather than a plausible one, and zero cores
  // keep perCore from giving a result.
  EXPECT_EQ(odd.load, (RuckelLoad{-1.0, 0}));
  EXPECT_EQ(odd.load->perCore(), std::nullopt);
}
