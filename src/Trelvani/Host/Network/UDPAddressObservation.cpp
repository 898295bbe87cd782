/*
 * Turns socket addresses into host text and compares such texts. describe goes through one cache
 * shared by the whole process and guarded by a mutex, since the conversion would otherwise be
 * repeated for the same sender. Comparisons run both sides through normalize first, so a zone
 * suffix or an IPv4-mapped prefix does not make equal hosts look different.
 */
#include "Trelvani/Host/Network/UDPAddressObservation.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {
namespace {

struct DescribeCache {
  std::mutex lock;
  std::map<std::vector<std::uint8_t>, std::pair<std::string, std::uint64_t>> entries;
  int uncached = 0;
};

DescribeCache& cache() {
  static DescribeCache c;
  return c;
}

}  // namespace

std::optional<std::string> UDPAddressObservation::normalize(const std::optional<std::string>& address) {
  if (!address || address->empty()) return std::nullopt;
  // Without a '%', find returns npos and substr keeps the whole text.
  std::string text = address->substr(0, address->find('%'));
  if (text.size() >= 7 && Text::lowercased(std::string_view(text).substr(0, 7)) == "::ffff:") text.erase(0, 7);
  if (text.empty()) return std::nullopt;
  return text;
}

bool UDPAddressObservation::isMismatch(const std::optional<std::string>& observed,
                                       const std::optional<std::string>& expected) {
  const auto a = normalize(observed), b = normalize(expected);
  // An unknown address on either side is not a mismatch.
  return a && b && *a != *b;
}

bool UDPAddressObservation::shouldSample(std::optional<Date> lastAt, Date now, bool mismatch, double interval) {
  // A mismatch bypasses the interval.
  if (!lastAt || mismatch) return true;
  return secondsBetween(*lastAt, now) >= interval;
}

std::optional<std::string> UDPAddressObservation::describeUncached(const SocketAddress& address) {
  return address.numericHost();
}

std::optional<std::string> UDPAddressObservation::describe(const SocketAddress& address,
                                                           std::optional<std::uint64_t> now) {
  if (!address.isIP()) return describeUncached(address);
  const std::uint64_t t = now ? *now : Compat::clock_gettime_nsec_np(Compat::CLOCK_UPTIME_RAW);
  // Keyed by the record as the system would see it: family, port, address
  // and, for IPv6, flow information and scope.
  std::array<std::uint8_t, SocketAddress::systemRecordSize> record{};
  const auto length = address.toSystemRecord(record.data());
  const std::vector<std::uint8_t> key(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length));
  auto& c = cache();
  {
    std::lock_guard guard(c.lock);
    // A hit does not extend the lifetime, so a text is renewed 30 seconds after it was stored. If
    // t lies before the stored time, the unsigned difference wraps to a huge value and counts as
    // expired.
    if (auto it = c.entries.find(key); it != c.entries.end() && t - it->second.second < describeCacheTTL)
      return it->second.first;
    ++c.uncached;
  }
  // Runs without the lock, so two threads may both convert the same address; the later one
  // overwrites the entry.
  auto text = describeUncached(address);
  if (text) {
    std::lock_guard guard(c.lock);
    // Empties the whole cache at 64 entries instead of tracking age. Failed conversions are not
    // stored.
    if (c.entries.size() >= describeCacheLimit) c.entries.clear();
    c.entries[key] = {*text, t};
  }
  return text;
}

int UDPAddressObservation::describeUncachedCount() {
  std::lock_guard guard(cache().lock);
  return cache().uncached;
}

bool LearnedUDPEndpoint::isNewEndpoint(const std::optional<std::string>& observed,
                                       const std::optional<std::string>& current) {
  const auto o = UDPAddressObservation::normalize(observed);
  if (!o) return false;
  const auto c = UDPAddressObservation::normalize(current);
  // Unlike isMismatch, a missing current address counts as new, because there is nothing to keep.
  return !c || *o != *c;
}

}  // namespace Trelvani
