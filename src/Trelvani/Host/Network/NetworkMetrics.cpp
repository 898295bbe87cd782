/*
 * Keeps a window of recent round-trip times, derives a tail latency from it and renders the
 * figures as text. Each update method stores its values and stamps lastUpdate. The two log methods
 * read whatever is stored, so before the first measurement they show the defaults. The grade
 * follows the latest round-trip time alone, not jitter or loss.
 */
#include "Trelvani/Host/Network/NetworkMetrics.h"

#include <algorithm>
#include <cstdio>

namespace Trelvani {
namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string description(NetworkMetrics::Quality quality) {
  switch (quality) {
    case NetworkMetrics::Quality::excellent: return "Excellent";
    case NetworkMetrics::Quality::good: return "Good";
    case NetworkMetrics::Quality::poor: return "Poor";
  }
  return {};
}

std::string emoji(NetworkMetrics::Quality quality) {
  switch (quality) {
    case NetworkMetrics::Quality::excellent: return "\U0001F7E2";
    case NetworkMetrics::Quality::good: return "\U0001F7E1";
    case NetworkMetrics::Quality::poor: return "\U0001F534";
  }
  return {};
}

void NetworkMetrics::updateRTT(double ms) {
  rttMs = ms;
  rttSamples.push_back(ms);
  if (rttSamples.size() > static_cast<std::size_t>(maxSamples)) rttSamples.erase(rttSamples.begin());
  // With fewer than ten samples jitterP95 stays at zero, so a zero can also mean too few samples.
  if (rttSamples.size() < 10) {
    jitterP95 = 0;
  } else {
    // Sorts a copy, because rttSamples must stay in arrival order for the eviction above to drop
    // the oldest. With 100 samples the index is 95, with 10 it is 9, the largest value.
    auto sorted = rttSamples;
    std::sort(sorted.begin(), sorted.end());
    jitterP95 = sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size()))];
  }
  lastUpdate = currentDate();
}

void NetworkMetrics::updatePacketLoss(std::uint32_t sent, std::uint32_t received) {
  totalSent = sent;
  totalReceived = received;
  // The subtraction is unsigned and would wrap if received were larger, so that case is settled
  // first. 200 sent and 197 received give 1.5 percent.
  packetLoss = sent == 0 || received >= sent ? 0.0 : static_cast<double>(sent - received) / sent * 100;
  lastUpdate = currentDate();
}

void NetworkMetrics::updateInterface(std::string name) {
  interfaceName = std::move(name);
  lastUpdate = currentDate();
}

NetworkMetrics::Quality NetworkMetrics::quality() const {
  // Limits are exclusive: exactly 8 ms is good, exactly 15 ms is poor.
  if (rttMs < 8) return Quality::excellent;
  if (rttMs < 15) return Quality::good;
  return Quality::poor;
}

std::string NetworkMetrics::logDescription() const {
  return "\U0001F4CA Network Metrics:\n   RTT: " + fixed(rttMs, 1) + "ms " + emoji(quality()) +
         "\n   Jitter (P95): " + fixed(jitterP95, 1) + "ms\n   Loss: " + fixed(packetLoss, 2) +
         "%\n   Interface: " + interfaceName + "\n   Samples: " + std::to_string(rttSamples.size());
}

std::string NetworkMetrics::compactLogDescription() const {
  return "\U0001F4CA RTT=" + fixed(rttMs, 1) + "ms " + emoji(quality()) + ", Jitter=" + fixed(jitterP95, 1) +
         "ms, Loss=" + fixed(packetLoss, 2) + "%, Interface=" + interfaceName;
}

}  // namespace Trelvani
