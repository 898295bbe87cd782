/*
 * Drives the stutter monitor with hand-moved clocks and a counted radio probe, so that periods and
 * cache ages need no real waiting. Client arrivals build up active time until a report falls due.
 * On the host side such reports go in per peer and come back out as a detection state and an
 * assessment, next to the echo figures. The radio value is fetched in the background, which is why
 * those tests wait for the probe before they count. The notice settings are tested apart from the
 * monitor, on a file-backed store.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Diagnostics/RuckelMonitor.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"

using namespace Trelvani;

namespace {

// The callbacks capture this, so a Clocks object must outlive its monitor; each test declares it
// first. The counters are atomic because a probe may run on another thread. wall is a plain value
// and is changed only after waitForRadio.
struct Clocks {
  std::atomic<std::uint64_t> ns{0};
  Date wall = Date{} + std::chrono::seconds(1'800'000'000);
  std::atomic<int> probes{0};
  RuckelMonitor::Environment env() {
    return {[this] { return ns.load(); }, [this] { return wall; },
            [this] {
              ++probes;
              return std::map<std::string, std::string>{{"wifi", "Buero"}, {"ch", "149"}};
            }};
  }
};

}  // namespace

TEST(RuckelMonitor, ClientPhasesStartFreshPeriods) {
  Clocks c;
  auto m = RuckelMonitor::create(c.env());
  const std::uint64_t sent = 1'800'000'000'000ull;
  EXPECT_FALSE(m->noteClientArrival(sent, false));
  // Active: 100 ms steps for five seconds give one report.
  std::optional<RuckelReport> r;
  // Send time and local clock advance together, so no delay builds up. The period starts at i = 0
  // and is full at i = 50: 50 * 100 ms = 5000 ms.
  for (int i = 0; i <= 50 && !r; ++i) {
    c.ns = static_cast<std::uint64_t>(i) * 100'000'000ull;
    r = m->noteClientArrival(sent + static_cast<std::uint64_t>(i) * 100, true);
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->activeMs, 5000);
  // Half a period, a pause, and the period starts over.
  for (int i = 51; i <= 75; ++i) {
    c.ns = static_cast<std::uint64_t>(i) * 100'000'000ull;
    EXPECT_FALSE(m->noteClientArrival(sent + static_cast<std::uint64_t>(i) * 100, true));
  }
  // An inactive arrival throws away the 2.5 seconds gathered since the report.
  EXPECT_FALSE(m->noteClientArrival(sent, false));
  // A period carried on from i = 50 would report at i = 100. Started afresh at i = 76, it has only
  // 4.4 seconds at i = 120 and stays silent.
  for (int i = 76; i <= 120; ++i) {
    c.ns = static_cast<std::uint64_t>(i) * 100'000'000ull;
    EXPECT_FALSE(m->noteClientArrival(sent + static_cast<std::uint64_t>(i) * 100, true)) << i;
  }
}

TEST(RuckelMonitor, RadioIsCachedAndRefreshedOnceAtATime) {
  Clocks c;
  auto m = RuckelMonitor::create(c.env());
  // The first ask finds nothing cached. It starts a probe and returns without waiting for it.
  EXPECT_EQ(m->currentRadio(), std::nullopt);
  // A second ask while the first probe may still run starts no second one
  // (on a busy machine that probe may already be done: then it answers).
  (void)m->currentRadio();
  m->waitForRadio();
  EXPECT_EQ(c.probes.load(), 1);
  const auto radio = m->currentRadio();
  ASSERT_TRUE(radio);
  EXPECT_EQ(radio->wifi, "Buero");
  EXPECT_EQ(radio->channel, 149);
  // After 61 seconds the cached value is stale. It is still returned at once, while the same call
  // starts the second probe.
  c.wall = addingSeconds(c.wall, 61);
  EXPECT_TRUE(m->currentRadio());
  m->waitForRadio();
  EXPECT_EQ(c.probes.load(), 2);
}

TEST(RuckelMonitor, PeersWithoutDataAndTheHostSide) {
  Clocks c;
  auto m = RuckelMonitor::create(c.env());
  const UUID peer = UUID::random();
  EXPECT_EQ(m->echoSummary(peer), (RuckelEchoWindow::Summary{0, 0}));
  EXPECT_EQ(m->timeline(peer, c.wall), std::vector<RuckelLevel>(12, RuckelLevel::unknown));
  EXPECT_TRUE(m->recentReports(peer, c.wall).empty());
  EXPECT_FALSE(m->isDetected(peer));
  EXPECT_EQ(m->peerRadio(peer), std::nullopt);

  // One echo of 80 and four of 10: all five are counted, and only the slow one enters the second
  // number.
  for (int i = 0; i < 5; ++i) m->noteEcho(peer, i == 0 ? 80 : 10);
  EXPECT_EQ(m->echoSummary(peer), (RuckelEchoWindow::Summary{5, 1}));
  m->noteHostSend(1'800'000'000'000ull - 100);
  EXPECT_EQ(m->senderSummary().sends, 1);
  RuckelReport red;
  red.activeMs = 1000;
  red.stalls = red.bigStalls = 10;
  std::optional<RuckelLinkHistory::Change> change;
  // change keeps the result of the last call only, so the third bad report, at 10 seconds, is the
  // one that must switch detection on. Active time adds up over the reports: 3 * 1000 ms.
  for (int i = 0; i < 3; ++i) change = m->hostReceived(red, peer, addingSeconds(c.wall, i * 5));
  EXPECT_EQ(change, RuckelLinkHistory::Change::on);
  EXPECT_TRUE(m->isDetected(peer));
  EXPECT_EQ(m->lastReportAt().at(peer), addingSeconds(c.wall, 10));
  const auto a = m->assessment(peer, addingSeconds(c.wall, 10));
  EXPECT_EQ(a.activeMs, 3000);
  EXPECT_EQ(a.line, RuckelLevel::red);
  EXPECT_EQ(a.echo.count, 5);
}

TEST(RuckelSettings, NoticeChoiceAndArming) {
  TestSupport::TempDir dir;
  FileSettingsStore store(std::filesystem::path(dir.path()) / "werte.json");
  EXPECT_TRUE(RuckelSettings::noticeEnabled(store));
  const std::string text = "ja";
  // Neither a missing key nor this text turns the notice off.
  store.setData(RuckelSettings::noticeEnabledKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), 2));
  EXPECT_TRUE(RuckelSettings::noticeEnabled(store));
  RuckelSettings::setNoticeEnabled(store, false);
  EXPECT_FALSE(RuckelSettings::noticeEnabled(store));
  EXPECT_EQ(RuckelSettings::lastNoticeDay(store), std::nullopt);
  RuckelSettings::setLastNoticeDay(store, "2026-12-18");
  EXPECT_EQ(RuckelSettings::lastNoticeDay(store), "2026-12-18");
  RuckelSettings::setLastNoticeDay(store, std::nullopt);
  EXPECT_EQ(RuckelSettings::lastNoticeDay(store), std::nullopt);

  LaunchOptions o;
  // The notice needs the monitor as well: its own flag alone does not arm it.
  o.ruckel = false;
  o.ruckelNotice = true;
  EXPECT_FALSE(RuckelSettings::isNoticeArmed(o));
  o.ruckel = true;
  EXPECT_TRUE(RuckelSettings::isNoticeArmed(o));
  EXPECT_TRUE(RuckelSettings::isEnabled(o));
}
