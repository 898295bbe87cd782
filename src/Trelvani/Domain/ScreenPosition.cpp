/*
 * Keeps one screen's placement record: it maps the enums to stored strings and back, tracks the
 * current key pin with the retired ones, and turns the record into JSON and back. rotate moves the
 * current pin into formerPins with a time stamp, expiredFormerPins picks the entries past
 * formerPinRetention, and pruneFormerPins removes them. positionFields drives both toJSON and
 * fromJSON, so the two directions share one list of keys. The caller passes the time in; no clock
 * is read here.
 */
#include "Trelvani/Domain/ScreenPosition.h"

#include <algorithm>
#include <array>

#include "Trelvani/Protocol/JsonFields.h"

namespace Trelvani {

namespace {
// Indexed by the enum's integer value, so the order must follow RelativePosition in the header.
// Swapping two entries would still compile but store the wrong placement.
constexpr std::array<std::string_view, 5> kPositions = {"host", "leftOfHost", "rightOfHost", "aboveHost", "belowHost"};
// The same index rule holds for PlacedBy: index 1 stores auto_ as "auto".
constexpr std::array<std::string_view, 2> kPlacedBy = {"user", "auto"};

}  // namespace

std::string_view ScreenPosition::rawValue(RelativePosition p) { return kPositions[static_cast<int>(p)]; }

std::optional<ScreenPosition::RelativePosition> ScreenPosition::relativePositionFromRaw(std::string_view raw) {
  // The match is exact and case-sensitive, so "Host" gives no value. The index found is cast
  // straight back to the enum.
  for (std::size_t i = 0; i < kPositions.size(); ++i)
    if (kPositions[i] == raw) return static_cast<RelativePosition>(i);
  return std::nullopt;
}

std::string_view ScreenPosition::rawValue(PlacedBy p) { return kPlacedBy[static_cast<int>(p)]; }

std::optional<ScreenPosition::PlacedBy> ScreenPosition::placedByFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kPlacedBy.size(); ++i)
    if (kPlacedBy[i] == raw) return static_cast<PlacedBy>(i);
  return std::nullopt;
}

// A retired pin still counts as carried until removeFormerPins takes it out.
bool ScreenPosition::carries(std::string_view p) const {
  if (pin && *pin == p) return true;
  if (formerPins)
    for (const FormerPin& f : *formerPins)
      if (f.pin == p) return true;
  return false;
}

// The current pin comes first, then the former ones in their stored order.
std::vector<std::string> ScreenPosition::allPins() const {
  std::vector<std::string> pins;
  if (pin) pins.push_back(*pin);
  if (formerPins)
    for (const FormerPin& f : *formerPins) pins.push_back(f.pin);
  return pins;
}

std::optional<std::string> ScreenPosition::rotate(const std::string& newPin, Date now) {
  if (pin && *pin == newPin) return std::nullopt;
  std::vector<FormerPin> list;
  // A returning pin leaves the former list, so no pin is both current and former. With B current
  // and A former, rotating to A leaves A current, B former, and returns B.
  if (formerPins)
    for (const FormerPin& f : *formerPins)
      if (f.pin != newPin) list.push_back(f);
  std::optional<std::string> old = pin;
  // Appending at the end keeps the list oldest first, as long as callers pass times that do not go
  // back.
  if (old) list.push_back({*old, now});
  pin = newPin;
  formerPins = list.empty() ? std::nullopt : std::optional<std::vector<FormerPin>>(std::move(list));
  return old;
}

std::vector<std::string> ScreenPosition::expiredFormerPins(Date now) const {
  std::vector<std::string> expired;
  // The comparison is strict: a pin last seen exactly 15552000 seconds ago stays, one second more
  // expires it.
  if (formerPins)
    for (const FormerPin& f : *formerPins)
      if (secondsBetween(f.lastSeen, now) > formerPinRetention) expired.push_back(f.pin);
  return expired;
}

void ScreenPosition::removeFormerPins(const std::vector<std::string>& pins) {
  if (pins.empty() || !formerPins) return;
  std::erase_if(*formerPins, [&pins](const FormerPin& f) { return std::find(pins.begin(), pins.end(), f.pin) != pins.end(); });
  // Restores the rule that the list is absent rather than empty, which also matters to the
  // defaulted equality.
  if (formerPins->empty()) formerPins.reset();
}

std::vector<std::string> ScreenPosition::pruneFormerPins(Date now) {
  std::vector<std::string> expired = expiredFormerPins(now);
  removeFormerPins(expired);
  return expired;
}

namespace {
using Position = ScreenPosition::RelativePosition;
using PlacedBy = ScreenPosition::PlacedBy;

constexpr auto relativePositionCodec = Json::codec<std::string>(
    [](Position p) { return std::string(ScreenPosition::rawValue(p)); }, ScreenPosition::relativePositionFromRaw,
    "relativePosition");
constexpr auto placedByCodec = Json::codec<std::string>(
    [](PlacedBy p) { return std::string(ScreenPosition::rawValue(p)); }, ScreenPosition::placedByFromRaw, "placedBy");
constexpr auto originCodec = Json::codec<nlohmann::json>(pointJSON, pointFromJSON, "origin");
constexpr auto sizeCodec = Json::codec<nlohmann::json>(sizeJSON, sizeFromJSON, "size");

constexpr auto formerPinFields = [](auto& f, auto& p) {
  f.required("pin", p.pin);
  f.required("lastSeen", p.lastSeen);
};
constexpr auto formerPinsCodec = Json::arrayOf(Json::record<ScreenPosition::FormerPin>(formerPinFields, "FormerPin"));

// The stored fields of a position. The sequence number must be written as a
// whole number.
constexpr auto positionFields = [](auto& f, auto& s) {
  f.required("deviceId", s.deviceId);
  f.required("origin", s.origin, originCodec);
  f.required("size", s.size, sizeCodec);
  f.required("relativePosition", s.relativePosition, relativePositionCodec);
  f.optional("pin", s.pin);
  f.optional("placedBy", s.placedBy, placedByCodec);
  f.optional("seq", s.seq, Json::wholeNumber<std::int64_t>);
  f.optional("lastMatched", s.lastMatched);
  f.optional("supersededBy", s.supersededBy);
  f.optional("formerPins", s.formerPins, formerPinsCodec);
};
}  // namespace

nlohmann::json ScreenPosition::toJSON() const { return Json::write(*this, positionFields); }

std::optional<ScreenPosition> ScreenPosition::fromJSON(const nlohmann::json& j) {
  // Only a DecodingError becomes an empty result; other exceptions pass through to the caller.
  try {
    return Json::read<ScreenPosition>(j, "ScreenPosition", positionFields);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace Trelvani
