/*
 * Grades stutter counts by their rate per active minute and turns a peer's radio and load readings
 * into checked values. Input that is missing or unusable becomes an empty optional or the unknown
 * level, so callers can tell no reading from a bad one.
 */
#include "Trelvani/Host/Domain/Ruckel.h"

#include <charconv>
#include <cmath>

namespace Trelvani {

std::optional<RuckelLevel> ruckelLevel(std::string_view raw) {
  for (RuckelLevel l : allRuckelLevels)
    if (rawValue(l) == raw) return l;
  return std::nullopt;
}

RuckelLevel RuckelLineRule::level(std::int64_t activeMs, std::int64_t stalls, std::int64_t bigStalls,
                                  std::int64_t minActiveMs) {
  // The second test protects the division below when a caller passes a minimum of zero or less.
  if (activeMs < minActiveMs || activeMs < 1) return RuckelLevel::unknown;
  // Scales counts to one minute of active time: 2 stalls in 5000 ms give a factor of 12 and 24
  // stalls per minute, which is yellow.
  const double f = 60000.0 / static_cast<double>(activeMs);
  const double bigPerMin = static_cast<double>(bigStalls) * f;
  const double stallsPerMin = static_cast<double>(stalls) * f;
  if (bigPerMin >= redBigPerMin || stallsPerMin >= redStallsPerMin) return RuckelLevel::red;
  if (stallsPerMin >= yellowStallsPerMin || bigPerMin >= yellowBigPerMin) return RuckelLevel::yellow;
  return RuckelLevel::green;
}

namespace {
std::optional<std::int64_t> decimal(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus, so a leading plus is skipped here.
  if (first != last && *first == '+') ++first;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  // Trailing characters fail the whole text, so "44x" yields nothing rather than 44.
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}
}  // namespace

RuckelRadio RuckelRadio::fromEnvironmentFields(const std::map<std::string, std::string>& fields) {
  RuckelRadio r;
  auto get = [&](const char* key) -> const std::string* {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  };
  if (auto* v = get("wifi")) r.wifi = *v;
  if (auto* v = get("ch")) r.channel = decimal(*v);
  if (auto* v = get("band"); v && *v != "-") r.band = *v;
  if (auto* v = get("rssi")) {
    r.rssi = decimal(*v);
    // A reading of 0 counts as no reading, the same as text that does not parse.
    if (r.rssi == 0) r.rssi.reset();
  }
  if (auto* v = get("vmnet")) r.vm = !v->empty() && *v != "-";
  if (auto* v = get("power")) r.battery = *v == "battery";
  if (auto* v = get("lowPower")) r.lowPower = *v == "1";
  return r;
}

std::optional<RuckelLoad> RuckelLoad::make(double load1, std::int64_t cores) {
  if (cores < 1 || !std::isfinite(load1) || load1 < 0) return std::nullopt;
  // A load of 2.34 is kept as 2.3.
  return RuckelLoad{std::round(load1 * 10.0) / 10.0, cores};
}

std::optional<double> RuckelLoad::perCore() const {
  // The fields are public and their defaults are no valid load, so the checks of make() are
  // repeated before dividing.
  if (cores < 1 || !std::isfinite(load1) || load1 < 0) return std::nullopt;
  return load1 / static_cast<double>(cores);
}

const std::set<std::int64_t>& RuckelChannelRule::recommended() {
  static const std::set<std::int64_t> channels = {44, 149};
  return channels;
}

std::optional<bool> RuckelChannelRule::isRecommended(std::optional<std::int64_t> channel) {
  if (!channel) return std::nullopt;
  return recommended().count(*channel) > 0;
}

}  // namespace Trelvani
