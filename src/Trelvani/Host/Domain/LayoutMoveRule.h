#pragma once
// One user request on the host's screen layout: put one machine's screen to
// the left or right of another's, lay the chain out again edge to edge beside
// the host, and mark the moved screen as placed by the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/ScreenLayout.h"

namespace Trelvani {

enum class LayoutMoveSide : std::uint8_t { leftOf, rightOf };

constexpr std::string_view rawValue(LayoutMoveSide s) { return s == LayoutMoveSide::leftOf ? "left_of" : "right_of"; }
std::optional<LayoutMoveSide> layoutMoveSide(std::string_view raw);

struct LayoutMoveRule {
  enum class Refusal : std::uint8_t { unknownMac, unknownNeighbor, isHost, sameMac, noHost };
  enum class Kind : std::uint8_t { refused, moved, unchanged };
  struct Outcome {
    Kind kind = Kind::unchanged;
    std::optional<Refusal> refusal;  // for `refused`
    bool operator==(const Outcome&) const = default;
  };

  // The chain from left to right: left-of-host entries, the host, right-of-host
  // entries; every entry in layout order when there is no host entry.
  static std::vector<std::string> order(const ScreenLayout& layout);
  // Changes the layout only when the outcome is `moved`.
  static Outcome move(ScreenLayout& layout, const std::string& deviceId, LayoutMoveSide side,
                      const std::string& neighborId);
};

std::string_view rawValue(LayoutMoveRule::Refusal r);
std::optional<LayoutMoveRule::Refusal> layoutMoveRefusal(std::string_view raw);

}  // namespace Trelvani
