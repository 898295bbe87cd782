#include "Trelvani/Domain/ScreenPosition.h"

#include <algorithm>
#include <array>

namespace Trelvani {

namespace {
constexpr std::array<std::string_view, 5> kPositions = {"host", "leftOfHost", "rightOfHost", "aboveHost", "belowHost"};
constexpr std::array<std::string_view, 2> kPlacedBy = {"user", "auto"};

std::optional<std::string> optionalString(const nlohmann::json& j, const char* key, bool& ok) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}
}  // namespace

std::string_view ScreenPosition::rawValue(RelativePosition p) { return kPositions[static_cast<int>(p)]; }

std::optional<ScreenPosition::RelativePosition> ScreenPosition::relativePositionFromRaw(std::string_view raw) {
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

bool ScreenPosition::carries(std::string_view p) const {
  if (pin && *pin == p) return true;
  if (formerPins)
    for (const FormerPin& f : *formerPins)
      if (f.pin == p) return true;
  return false;
}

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
  if (formerPins)
    for (const FormerPin& f : *formerPins)
      if (f.pin != newPin) list.push_back(f);
  std::optional<std::string> old = pin;
  if (old) list.push_back({*old, now});
  pin = newPin;
  formerPins = list.empty() ? std::nullopt : std::optional<std::vector<FormerPin>>(std::move(list));
  return old;
}

std::vector<std::string> ScreenPosition::expiredFormerPins(Date now) const {
  std::vector<std::string> expired;
  if (formerPins)
    for (const FormerPin& f : *formerPins)
      if (secondsBetween(f.lastSeen, now) > formerPinRetention) expired.push_back(f.pin);
  return expired;
}

void ScreenPosition::removeFormerPins(const std::vector<std::string>& pins) {
  if (pins.empty() || !formerPins) return;
  std::erase_if(*formerPins, [&pins](const FormerPin& f) { return std::find(pins.begin(), pins.end(), f.pin) != pins.end(); });
  if (formerPins->empty()) formerPins.reset();
}

std::vector<std::string> ScreenPosition::pruneFormerPins(Date now) {
  std::vector<std::string> expired = expiredFormerPins(now);
  removeFormerPins(expired);
  return expired;
}

nlohmann::json ScreenPosition::toJSON() const {
  nlohmann::json j = nlohmann::json::object();
  j["deviceId"] = deviceId;
  j["origin"] = pointJSON(origin);
  j["size"] = sizeJSON(size);
  j["relativePosition"] = std::string(rawValue(relativePosition));
  if (pin) j["pin"] = *pin;
  if (placedBy) j["placedBy"] = std::string(rawValue(*placedBy));
  if (seq) j["seq"] = *seq;
  if (lastMatched) j["lastMatched"] = JSONDate::encode(*lastMatched);
  if (supersededBy) j["supersededBy"] = *supersededBy;
  if (formerPins) {
    nlohmann::json list = nlohmann::json::array();
    for (const FormerPin& f : *formerPins) list.push_back({{"pin", f.pin}, {"lastSeen", JSONDate::encode(f.lastSeen)}});
    j["formerPins"] = std::move(list);
  }
  return j;
}

std::optional<ScreenPosition> ScreenPosition::fromJSON(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("deviceId");
  auto origin = j.find("origin");
  auto size = j.find("size");
  auto rel = j.find("relativePosition");
  if (id == j.end() || !id->is_string() || origin == j.end() || size == j.end() || rel == j.end() || !rel->is_string())
    return std::nullopt;
  ScreenPosition s;
  s.deviceId = id->get<std::string>();
  auto o = pointFromJSON(*origin);
  auto z = sizeFromJSON(*size);
  auto r = relativePositionFromRaw(rel->get<std::string>());
  if (!o || !z || !r) return std::nullopt;
  s.origin = *o;
  s.size = *z;
  s.relativePosition = *r;
  bool ok = true;
  s.pin = optionalString(j, "pin", ok);
  s.supersededBy = optionalString(j, "supersededBy", ok);
  if (auto placed = optionalString(j, "placedBy", ok)) {
    s.placedBy = placedByFromRaw(*placed);
    if (!s.placedBy) return std::nullopt;
  }
  if (!ok) return std::nullopt;
  if (auto it = j.find("seq"); it != j.end() && !it->is_null()) {
    if (it->is_number_unsigned()) {
      if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      s.seq = static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else if (it->is_number_integer()) {
      s.seq = it->get<std::int64_t>();
    } else {
      return std::nullopt;
    }
  }
  if (auto it = j.find("lastMatched"); it != j.end() && !it->is_null()) {
    s.lastMatched = JSONDate::decode(*it);
    if (!s.lastMatched) return std::nullopt;
  }
  if (auto it = j.find("formerPins"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    std::vector<FormerPin> list;
    for (const auto& f : *it) {
      if (!f.is_object()) return std::nullopt;
      auto p = f.find("pin");
      auto seen = f.find("lastSeen");
      if (p == f.end() || !p->is_string() || seen == f.end()) return std::nullopt;
      auto date = JSONDate::decode(*seen);
      if (!date) return std::nullopt;
      list.push_back({p->get<std::string>(), *date});
    }
    s.formerPins = std::move(list);
  }
  return s;
}

}  // namespace Trelvani
