#pragma once
// The one owner of the stutter meters and link histories. The receiving side
// feeds arrivals and gets a report back every five seconds; the host feeds
// sends, echoes and received reports and asks for assessments.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Domain/RuckelAssessment.h"
#include "Trelvani/Host/Domain/RuckelMeters.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/LaunchOptions.h"
#include "Trelvani/Runtime/SerialQueue.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

// The user's choice about stutter notices and the launch switches.
struct RuckelSettings {
  static constexpr const char* noticeEnabledKey = "Trelvani.ruckel.notice.enabled";
  static constexpr const char* lastNoticeDayKey = "Trelvani.ruckel.notice.lastDay";

  // True unless a flag saying otherwise is stored.
  static bool noticeEnabled(SettingsStore& store);
  static void setNoticeEnabled(SettingsStore& store, bool enabled);
  static std::optional<std::string> lastNoticeDay(SettingsStore& store);
  // None removes the key.
  static void setLastNoticeDay(SettingsStore& store, const std::optional<std::string>& day);
  static bool isEnabled(const LaunchOptions& options = LaunchOptions::current()) { return options.ruckel; }
  static bool isNoticeArmed(const LaunchOptions& options = LaunchOptions::current()) {
    return options.ruckel && options.ruckelNotice;
  }
};

class RuckelMonitor : public std::enable_shared_from_this<RuckelMonitor> {
 public:
  static constexpr double radioMaxAge = 60;

  struct Environment {
    std::function<std::uint64_t()> monotonicNs;  // default: the steady clock
    std::function<Date()> now;                   // default: the wall clock
    // The radio probe's text fields; this system has none (an empty map).
    std::function<std::map<std::string, std::string>()> radioProbe;
  };

  static std::shared_ptr<RuckelMonitor> create(Environment environment = {});
  static RuckelMonitor& shared();

  // Any thread.
  std::optional<RuckelReport> noteClientArrival(std::uint64_t sentMs, bool active);
  // Any thread; the cached record at once, refreshed in the background when
  // missing or older than `maxAge` seconds.
  std::optional<RuckelRadio> currentRadio(double maxAge = radioMaxAge);
  void noteHostSend(std::uint64_t captureMs);
  RuckelSenderMeter::Summary senderSummary();
  void noteEcho(const UUID& peer, double rttMs);
  RuckelEchoWindow::Summary echoSummary(const UUID& peer);

  // One thread only (the caller's main thread).
  std::optional<RuckelLinkHistory::Change> hostReceived(const RuckelReport& report, const UUID& from, Date now);
  bool isDetected(const UUID& peer) const;
  RuckelAssessment assessment(const UUID& peer, Date now);
  std::vector<RuckelReport> recentReports(const UUID& peer, Date now) const;
  std::vector<RuckelLevel> timeline(const UUID& peer, Date now) const;
  std::optional<RuckelRadio> peerRadio(const UUID& peer) const;
  const std::unordered_map<UUID, Date>& lastReportAt() const { return lastReportAt_; }
  bool isWindowOpen = false;

  // Waits for a radio refresh under way (tests).
  void waitForRadio();

 private:
  explicit RuckelMonitor(Environment environment);
  std::uint64_t wallMs() const;

  Environment env_;
  std::mutex clientLock_;
  RuckelStallMeter clientMeter_;
  bool clientMeterActive_ = false;
  std::mutex radioLock_;
  std::optional<RuckelRadio> radio_;
  std::optional<Date> radioAt_;
  bool radioRefreshing_ = false;
  std::mutex senderLock_;
  RuckelSenderMeter sender_;
  std::mutex echoLock_;
  std::unordered_map<UUID, RuckelEchoWindow> echoes_;
  std::unordered_map<UUID, RuckelLinkHistory> histories_;
  std::unordered_map<UUID, Date> lastReportAt_;
  std::shared_ptr<SerialQueue> background_;
};

}  // namespace Trelvani
