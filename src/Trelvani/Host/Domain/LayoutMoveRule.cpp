/*
 * Moves one screen within the horizontal chain around the host. A move first checks the request,
 * then works on a plain list of ids: it takes the moved id out, inserts it beside its neighbour
 * and reads each screen's side from its index relative to the host. Positions are then rebuilt
 * outward from the host, whose own origin stays the anchor. The text conversions map sides and
 * refusals to fixed strings and back.
 */
#include "Trelvani/Host/Domain/LayoutMoveRule.h"

#include <algorithm>

namespace Trelvani {

using RP = ScreenPosition::RelativePosition;

std::optional<LayoutMoveSide> layoutMoveSide(std::string_view raw) {
  if (raw == "left_of") return LayoutMoveSide::leftOf;
  if (raw == "right_of") return LayoutMoveSide::rightOf;
  return std::nullopt;
}

std::string_view rawValue(LayoutMoveRule::Refusal r) {
  switch (r) {
    case LayoutMoveRule::Refusal::unknownMac: return "unknown-mac";
    case LayoutMoveRule::Refusal::unknownNeighbor: return "unknown-neighbor";
    case LayoutMoveRule::Refusal::isHost: return "is-host";
    case LayoutMoveRule::Refusal::sameMac: return "same-mac";
    case LayoutMoveRule::Refusal::noHost: return "no-host";
  }
  return "";
}

std::optional<LayoutMoveRule::Refusal> layoutMoveRefusal(std::string_view raw) {
  using R = LayoutMoveRule::Refusal;
  // Searches the same strings that rawValue gives out, so both directions agree; a new refusal
  // must be added to this list too.
  for (R r : {R::unknownMac, R::unknownNeighbor, R::isHost, R::sameMac, R::noHost})
    if (rawValue(r) == raw) return r;
  return std::nullopt;
}

namespace {

const ScreenPosition* hostEntry(const ScreenLayout& layout) {
  for (const auto& s : layout.screens)
    if (s.deviceId == layout.hostDeviceId) return &s;
  return nullptr;
}

LayoutMoveRule::Outcome refused(LayoutMoveRule::Refusal r) { return {LayoutMoveRule::Kind::refused, r}; }

std::optional<std::size_t> position(const std::vector<std::string>& list, const std::string& id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

}  // namespace

std::vector<std::string> LayoutMoveRule::order(const ScreenLayout& layout) {
  std::vector<std::string> out;
  const ScreenPosition* host = hostEntry(layout);
  if (!host) {
    for (const auto& s : layout.screens) out.push_back(s.deviceId);
    return out;
  }
  auto byX = [](const ScreenPosition& a, const ScreenPosition& b) { return a.origin.x < b.origin.x; };
  auto left = layout.screensLeftOfHost();
  auto right = layout.screensRightOfHost();
  // A stable sort keeps layout order for screens with the same x.
  std::stable_sort(left.begin(), left.end(), byX);
  std::stable_sort(right.begin(), right.end(), byX);
  for (const auto& s : left) out.push_back(s.deviceId);
  out.push_back(host->deviceId);
  for (const auto& s : right) out.push_back(s.deviceId);
  return out;
}

LayoutMoveRule::Outcome LayoutMoveRule::move(ScreenLayout& layout, const std::string& deviceId, LayoutMoveSide side,
                                             const std::string& neighborId) {
  const ScreenPosition* hostPtr = hostEntry(layout);
  if (!hostPtr) return refused(Refusal::noHost);
  // A copy, because the setScreen calls below change the layout while the host's origin and size
  // are still needed.
  const ScreenPosition host = *hostPtr;
  const auto moving = layout.screen(deviceId);
  if (!moving) return refused(Refusal::unknownMac);
  if (deviceId == layout.hostDeviceId || moving->relativePosition == RP::host) return refused(Refusal::isHost);
  if (!layout.screen(neighborId)) return refused(Refusal::unknownNeighbor);
  // Must come before the moved id is taken out of the list, or the neighbour would be missing from
  // it.
  if (neighborId == deviceId) return refused(Refusal::sameMac);

  const std::vector<std::string> old = order(layout);
  std::vector<std::string> rest;
  for (const auto& id : old)
    if (id != deviceId) rest.push_back(id);
  // The index is taken after the removal, so it fits the insertion. In A, H, B, moving A right of
  // B leaves H, B; B is at 1, A goes in at 2, and the result is H, B, A.
  const auto at = position(rest, neighborId);
  if (!at) return refused(Refusal::unknownNeighbor);
  std::vector<std::string> now = rest;
  now.insert(now.begin() + static_cast<std::ptrdiff_t>(*at + (side == LayoutMoveSide::rightOf ? 1 : 0)), deviceId);
  const auto hostAt = position(now, host.deviceId);
  if (!hostAt) return refused(Refusal::noHost);
  const std::size_t movedAt = *position(now, deviceId);
  // The same order alone is not enough: the stored side must also agree with the index, otherwise
  // the entry is laid out again.
  if (now == old && ((moving->relativePosition == RP::leftOfHost && movedAt < *hostAt) ||
                     (moving->relativePosition == RP::rightOfHost && movedAt > *hostAt)))
    return {Kind::unchanged, std::nullopt};

  double x = host.origin.x;
  const double y = host.origin.y;
  // Walks from the host to the left, subtracting each width first because an origin is the left
  // edge. With the host at 0 and widths 1440 and 1920, the origins are -1440 and -3360. The test
  // comes before the decrement, so the unsigned index stops at 0.
  for (std::size_t i = *hostAt; i-- > 0;) {
    const auto entry = layout.screen(now[i]);
    if (!entry) continue;
    x -= entry->size.width;
    layout.setScreen(now[i], Point{x, y}, entry->size, RP::leftOfHost);
  }
  x = host.origin.x + host.size.width;
  // To the right the width is added afterwards, since the first screen starts exactly at the
  // host's right edge.
  for (std::size_t i = *hostAt + 1; i < now.size(); ++i) {
    const auto entry = layout.screen(now[i]);
    if (!entry) continue;
    layout.setScreen(now[i], Point{x, y}, entry->size, RP::rightOfHost);
    x += entry->size.width;
  }
  layout.updateMeta(deviceId, [](ScreenPosition& e) { e.placedBy = ScreenPosition::PlacedBy::user; });
  layout.reflowHorizontalChain();
  return {Kind::moved, std::nullopt};
}

}  // namespace Trelvani
