#pragma once
// One machine's screen in the host's layout: where it sits, who placed it,
// and the machine's key pin with its earlier pins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/Geometry.h"

namespace Trelvani {

struct ScreenPosition {
  enum class RelativePosition { host, leftOfHost, rightOfHost, aboveHost, belowHost };
  // `auto` is a keyword in C++: the automatic placement is `auto_`.
  enum class PlacedBy { user, auto_ };

  struct FormerPin {
    std::string pin;
    Date lastSeen;  // when this pin was last the current one
    bool operator==(const FormerPin&) const = default;
  };

  static constexpr double formerPinRetention = 15552000;  // 180 days

  std::string deviceId;
  Point origin;
  Size size;
  RelativePosition relativePosition = RelativePosition::host;
  std::optional<std::string> pin;
  std::optional<PlacedBy> placedBy;
  std::optional<std::int64_t> seq;
  std::optional<Date> lastMatched;
  std::optional<std::string> supersededBy;
  std::optional<std::vector<FormerPin>> formerPins;  // oldest first; absent rather than empty

  bool operator==(const ScreenPosition&) const = default;

  Rect rect() const { return Rect{origin, size}; }
  bool isActive() const { return !supersededBy.has_value(); }

  static std::string_view rawValue(RelativePosition p);
  static std::optional<RelativePosition> relativePositionFromRaw(std::string_view raw);
  static std::string_view rawValue(PlacedBy p);
  static std::optional<PlacedBy> placedByFromRaw(std::string_view raw);

  bool carries(std::string_view pin) const;
  std::vector<std::string> allPins() const;
  // Makes `newPin` current; the old one (if any) becomes a former pin. Returns
  // the old pin; none and no change when `newPin` is already current.
  std::optional<std::string> rotate(const std::string& newPin, Date now);
  std::vector<std::string> expiredFormerPins(Date now) const;
  void removeFormerPins(const std::vector<std::string>& pins);
  std::vector<std::string> pruneFormerPins(Date now);

  nlohmann::json toJSON() const;
  static std::optional<ScreenPosition> fromJSON(const nlohmann::json& json);
};

}  // namespace Trelvani
