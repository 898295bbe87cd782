/*
 * Gathers stutter measurements from both ends of a link and turns them into reports, summaries and
 * assessments. Client arrivals, host sends, echoes and the cached radio record each have their own
 * lock, so work on one does not hold up another. Link histories and last report times have no lock
 * and must stay on one thread. An assessment joins a peer's recent reports and echo summary with
 * the one sender summary that all peers share. Time comes from the environment's clocks, which the
 * constructor fills in when they are missing.
 */
#include "Trelvani/Host/Diagnostics/RuckelMonitor.h"

#include <cmath>

namespace Trelvani {

namespace {
const std::string kTrue = "true", kFalse = "false";
}

// Only the exact stored text "false" turns notices off; a missing key, empty data or other text
// reads as on.
bool RuckelSettings::noticeEnabled(SettingsStore& store) {
  const auto bytes = store.data(noticeEnabledKey);
  if (!bytes) return true;
  const std::string text(bytes->begin(), bytes->end());
  return text == kFalse ? false : true;
}

void RuckelSettings::setNoticeEnabled(SettingsStore& store, bool enabled) {
  const std::string& text = enabled ? kTrue : kFalse;
  store.setData(noticeEnabledKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> RuckelSettings::lastNoticeDay(SettingsStore& store) {
  const auto bytes = store.data(lastNoticeDayKey);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void RuckelSettings::setLastNoticeDay(SettingsStore& store, const std::optional<std::string>& day) {
  if (!day) {
    store.remove(lastNoticeDayKey);
    return;
  }
  store.setData(lastNoticeDayKey, std::span(reinterpret_cast<const std::uint8_t*>(day->data()), day->size()));
}

// Fills empty environment slots once, so the other methods can call the clocks and the probe
// without a check; calling an empty std::function would throw.
RuckelMonitor::RuckelMonitor(Environment environment) : env_(std::move(environment)) {
  if (!env_.monotonicNs)
    env_.monotonicNs = [] {
      return static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
    };
  if (!env_.now) env_.now = currentDate;
  if (!env_.radioProbe) env_.radioProbe = [] { return std::map<std::string, std::string>{}; };
  background_ = std::make_shared<SerialQueue>("trelvani.ruckel");
}

std::shared_ptr<RuckelMonitor> RuckelMonitor::create(Environment environment) {
  return std::shared_ptr<RuckelMonitor>(new RuckelMonitor(std::move(environment)));
}

RuckelMonitor& RuckelMonitor::shared() {
  static const std::shared_ptr<RuckelMonitor> monitor = create();
  return *monitor;
}

std::uint64_t RuckelMonitor::wallMs() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(env_.now().time_since_epoch()).count();
  // A wall clock set before 1970 gives a negative count, which would wrap to a huge unsigned
  // value, so it becomes 0.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::optional<RuckelReport> RuckelMonitor::noteClientArrival(std::uint64_t sentMs, bool active) {
  const std::uint64_t ns = env_.monotonicNs();
  const std::uint64_t now = wallMs();
  std::lock_guard<std::mutex> lock(clientLock_);
  // Each switch between active and inactive starts a fresh meter, so a pause is not measured as a
  // gap between two arrivals.
  if (active != clientMeterActive_) {
    clientMeter_ = RuckelStallMeter{};
    clientMeterActive_ = active;
  }
  if (!active) return std::nullopt;
  // The meter takes the arrival time in milliseconds: 2,500,000 ns becomes 2.5.
  return clientMeter_.note(static_cast<double>(ns) / 1e6, sentMs, now);
}

// Does not wait for the probe: a stale or missing record starts a background refresh, and this
// call still returns the old value, which is empty the first time.
std::optional<RuckelRadio> RuckelMonitor::currentRadio(double maxAge) {
  const Date now = env_.now();
  std::optional<RuckelRadio> cached;
  {
    std::lock_guard<std::mutex> lock(radioLock_);
    cached = radio_;
    if (radioAt_ && secondsBetween(*radioAt_, now) <= maxAge) return cached;
    // One refresh at a time: the flag is set under the lock before queueing and cleared when the
    // new record is stored, so callers in between get the cached value.
    if (radioRefreshing_) return cached;
    radioRefreshing_ = true;
  }
  // The queued work holds only a weak reference, so it does not keep the monitor alive; probe and
  // clock are copied because the work may outlive the monitor.
  std::weak_ptr<RuckelMonitor> weak = weak_from_this();
  auto probe = env_.radioProbe;
  auto clock = env_.now;
  background_->async([weak, probe, clock] {
    // The probe runs outside the lock, so a slow one does not block readers of the cached record.
    const RuckelRadio fresh = RuckelRadio::fromEnvironmentFields(probe());
    if (auto self = weak.lock()) {
      std::lock_guard<std::mutex> lock(self->radioLock_);
      self->radio_ = fresh;
      self->radioAt_ = clock();
      self->radioRefreshing_ = false;
    }
  });
  return cached;
}

void RuckelMonitor::waitForRadio() {
  // The queue is serial, so an empty block run synchronously returns only after the refreshes
  // queued before it.
  background_->sync([] {});
}

void RuckelMonitor::noteHostSend(std::uint64_t captureMs) {
  const std::uint64_t now = wallMs();
  std::lock_guard<std::mutex> lock(senderLock_);
  sender_.note(captureMs, now);
}

RuckelSenderMeter::Summary RuckelMonitor::senderSummary() {
  const std::uint64_t now = wallMs();
  std::lock_guard<std::mutex> lock(senderLock_);
  return sender_.summary(now);
}

void RuckelMonitor::noteEcho(const UUID& peer, double rttMs) {
  const std::uint64_t now = wallMs();
  std::lock_guard<std::mutex> lock(echoLock_);
  echoes_[peer].note(rttMs, now);
}

RuckelEchoWindow::Summary RuckelMonitor::echoSummary(const UUID& peer) {
  const std::uint64_t now = wallMs();
  std::lock_guard<std::mutex> lock(echoLock_);
  auto it = echoes_.find(peer);
  // An unknown peer gets an empty summary, and find avoids creating a window for it as operator[]
  // would.
  if (it == echoes_.end()) return {};
  return it->second.summary(now);
}

std::optional<RuckelLinkHistory::Change> RuckelMonitor::hostReceived(const RuckelReport& report, const UUID& from,
                                                                     Date now) {
  // The first report from a peer creates both its time entry and its history here.
  lastReportAt_[from] = now;
  return histories_[from].add(report, now);
}

bool RuckelMonitor::isDetected(const UUID& peer) const {
  auto it = histories_.find(peer);
  return it != histories_.end() && it->second.isDetected;
}

RuckelAssessment RuckelMonitor::assessment(const UUID& peer, Date now) {
  const auto reports = recentReports(peer, now);
  const auto echo = echoSummary(peer);
  const auto sender = senderSummary();
  return RuckelAssessment::assess(reports, echo, sender);
}

std::vector<RuckelReport> RuckelMonitor::recentReports(const UUID& peer, Date now) const {
  auto it = histories_.find(peer);
  return it == histories_.end() ? std::vector<RuckelReport>{} : it->second.recent(now);
}

std::vector<RuckelLevel> RuckelMonitor::timeline(const UUID& peer, Date now) const {
  auto it = histories_.find(peer);
  return (it == histories_.end() ? RuckelLinkHistory{} : it->second).timeline(now, 12, 5);
}

std::optional<RuckelRadio> RuckelMonitor::peerRadio(const UUID& peer) const {
  auto it = histories_.find(peer);
  return it == histories_.end() ? std::nullopt : it->second.latestRadio();
}

}  // namespace Trelvani
