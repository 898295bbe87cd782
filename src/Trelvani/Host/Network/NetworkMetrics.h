#pragma once
// The quality of one link for logs and status displays: the latest
// round-trip time, its 95th percentile over recent samples, packet loss, the
// interface in use and a three-step grade. Its owner feeds it measurements.
#include <cstdint>
#include <string>
#include <vector>

#include "Trelvani/Domain/Date.h"

namespace Trelvani {

struct NetworkMetrics {
  enum class Quality { excellent, good, poor };

  double rttMs = 0;
  double jitterP95 = 0;
  double packetLoss = 0;
  std::string interfaceName = "unknown";
  Date lastUpdate = currentDate();
  std::vector<double> rttSamples;
  static constexpr int maxSamples = 100;
  std::uint32_t lastSentSeq = 0;
  std::uint32_t lastReceivedSeq = 0;
  std::uint32_t totalSent = 0;
  std::uint32_t totalReceived = 0;

  void updateRTT(double ms);
  // A received count above the sent count is taken as no loss.
  void updatePacketLoss(std::uint32_t sent, std::uint32_t received);
  void updateInterface(std::string name);

  Quality quality() const;
  std::string logDescription() const;
  std::string compactLogDescription() const;
};

std::string description(NetworkMetrics::Quality quality);
std::string emoji(NetworkMetrics::Quality quality);

}  // namespace Trelvani
