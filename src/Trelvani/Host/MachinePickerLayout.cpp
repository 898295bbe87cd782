/*
 * The constructor does all the layout: it sorts the machines from left to right, places each one's
 * displays around its main screen, pushes machines apart where extra displays need room, and
 * scales the result to fit. The other methods only search the finished tiles. Two numberings are
 * in use: a position in tiles_, which step() and position() return, and Tile::index, the machine's
 * place from the left, shared by its tiles. Larger y values lie towards the top edge.
 */
#include "Trelvani/Host/MachinePickerLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Trelvani {

namespace {

// A tile in the making, still in the machines' unscaled coordinates.
struct Part {
  Rect rect;
  std::optional<std::uint32_t> displayId;
  bool primary = true;
  std::string name;
};

Rect unite(const Rect& a, const Rect& b) {
  const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  const double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

Point centre(const Rect& r) { return {(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2}; }

// The upper bounds are excluded, so a point on the edge between two touching tiles belongs to just
// one of them.
bool contains(const Rect& r, Point p) { return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY(); }

}  // namespace

MachinePickerLayout::MachinePickerLayout(const std::vector<FleetMachine>& machines,
                                         const std::unordered_map<UUID, std::vector<FleetDisplay>>& displays,
                                         Size maxSize, double gap) {
  std::vector<FleetMachine> kept = machines;
  // Stable, so machines with the same originX keep the order in which they were given.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.originX < b.originX; });
  // Written as a negated test so that a width or height that is not a number is dropped as well.
  std::erase_if(kept, [](const FleetMachine& m) { return !(m.width > 0 && m.height > 0); });
  machineCount_ = static_cast<int>(kept.size());
  if (kept.empty()) {
    contentSize_ = {0, 0};
    return;
  }
  std::vector<std::vector<Part>> parts;
  for (const auto& m : kept) {
    const Rect M{{m.originX, m.originY}, {m.width, m.height}};
    std::vector<Part> own;
    auto it = displays.find(m.deviceId);
    const FleetDisplay* primary = nullptr;
    // Separate tiles need at least two displays, a list that rejectReason() does not object to,
    // and a primary. Otherwise the machine gets a single tile without a display id.
    if (it != displays.end() && it->second.size() >= 2 && !FleetDisplay::rejectReason(it->second))
      for (const auto& d : it->second)
        if (d.primary) {
          primary = &d;
          break;
        }
    if (!primary) {
      own.push_back({M, std::nullopt, true, {}});
    } else {
      const Rect P{{double(primary->x), double(primary->y)}, {double(primary->w), double(primary->h)}};
      // The primary display is laid exactly over the machine's rectangle, and this ratio carries
      // the others along: a machine 1000 wide with a primary 2000 wide gives sx 0.5. The lower
      // limit of 1 avoids a division by zero.
      const double sx = M.width() / std::max(1.0, P.width()), sy = M.height() / std::max(1.0, P.height());
      own.push_back({M, primary->id, true, primary->name});
      for (const auto& d : it->second) {
        if (d.primary) continue;
        const Rect R{{double(d.x), double(d.y)}, {double(d.w), double(d.h)}};
        // Display y grows downwards and layout y upwards, hence the flip through maxY. With sy 1,
        // a primary spanning 0 to 1080 and a display below it spanning 1080 to 2160 put that
        // display at M.minY() - 1080.
        own.push_back({Rect{{M.minX() + (R.minX() - P.minX()) * sx, M.minY() + (P.maxY() - R.maxY()) * sy},
                            {R.width() * sx, R.height() * sy}},
                       d.id, d.primary, d.name});
      }
    }
    parts.push_back(std::move(own));
  }
  // Total is the extra width used so far by displays that stick out of their machine's rectangle.
  // If the first machine has a display reaching 500 to its left, it moves right by 500, and so
  // does a second machine without extras.
  double total = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Rect M{{kept[i].originX, kept[i].originY}, {kept[i].width, kept[i].height}};
    Rect B = parts[i].front().rect;
    for (const auto& p : parts[i]) B = unite(B, p.rect);
    const double left = M.minX() - B.minX(), right = B.maxX() - M.maxX();
    const double shift = total + left;
    total += left + right;
    for (auto& p : parts[i]) p.rect.origin.x += shift;
  }
  Rect U = parts.front().front().rect;
  for (const auto& list : parts)
    for (const auto& p : list) U = unite(U, p.rect);
  // Gaps keep their size whatever the scale, so they are taken off the width first: three machines
  // with a gap of 6 lose 12.
  const double G = (machineCount_ - 1) * gap;
  const double widthFactor = std::max(1.0, maxSize.width - G) / std::max(1.0, U.width());
  const double heightFactor = U.height() > 1 ? maxSize.height / U.height() : maxSize.height;
  // The limit of 1 means a small fleet is never enlarged.
  scale_ = std::min({1.0, heightFactor, widthFactor});
  // Keeps the scale finite and above zero even when maxSize leaves no height.
  if (!std::isfinite(scale_) || scale_ <= 0) scale_ = std::numeric_limits<double>::min();
  // A machine's primary part comes first in its list, and all its parts get the same gap offset,
  // so its tiles stay together.
  for (std::size_t i = 0; i < kept.size(); ++i)
    for (const auto& q : parts[i])
      tiles_.push_back({kept[i],
                        Rect{{static_cast<double>(i) * gap + (q.rect.minX() - U.minX()) * scale_,
                              (q.rect.minY() - U.minY()) * scale_},
                             {q.rect.width() * scale_, q.rect.height() * scale_}},
                        static_cast<int>(i), q.displayId, q.primary, q.name});
  contentSize_ = {U.width() * scale_ + G, U.height() * scale_};
}

// Where tiles overlap, the first in list order wins.
std::optional<MachinePickerLayout::Tile> MachinePickerLayout::tile(Point at) const {
  for (const auto& t : tiles_)
    if (contains(t.rect, at)) return t;
  return std::nullopt;
}

std::optional<MachinePickerLayout::Tile> MachinePickerLayout::tile(const UUID& machine) const {
  for (const auto& t : tiles_)
    if (t.machine.deviceId == machine && t.isPrimary) return t;
  return std::nullopt;
}

// An unknown or absent display id falls back to the machine's primary tile; an unknown machine
// gives nothing.
std::optional<std::size_t> MachinePickerLayout::index(const std::optional<UUID>& machine,
                                                      const std::optional<std::uint32_t>& displayId) const {
  if (!machine) return std::nullopt;
  if (displayId)
    for (std::size_t i = 0; i < tiles_.size(); ++i)
      if (tiles_[i].machine.deviceId == *machine && tiles_[i].displayId == displayId) return i;
  for (std::size_t i = 0; i < tiles_.size(); ++i)
    if (tiles_[i].machine.deviceId == *machine && tiles_[i].isPrimary) return i;
  return std::nullopt;
}

std::optional<std::size_t> MachinePickerLayout::primaryOf(int machineIndex) const {
  for (std::size_t i = 0; i < tiles_.size(); ++i)
    if (tiles_[i].index == machineIndex && tiles_[i].isPrimary) return i;
  return std::nullopt;
}

// Digits follow the keyboard row: 1 to 9 are the first nine machines and 0 is the tenth. With
// three machines, 3 gives index 2 and 4 gives nothing.
std::optional<std::size_t> MachinePickerLayout::position(int digit) const {
  if (digit < 0 || digit > 9) return std::nullopt;
  const int machineIndex = digit == 0 ? 9 : digit - 1;
  if (machineIndex >= machineCount_) return std::nullopt;
  return primaryOf(machineIndex);
}

std::optional<MachinePickerLayout::Tile> MachinePickerLayout::tile(int digit) const {
  if (const auto p = position(digit)) return tiles_[*p];
  return std::nullopt;
}

// Picks the tile of the same machine whose centre is nearest in the given direction. An offline
// machine yields none, so step() goes straight on to another machine.
std::optional<std::size_t> MachinePickerLayout::neighbourWithin(std::size_t p, Edge direction) const {
  const Tile& from = tiles_[p];
  if (!from.machine.isOnline) return std::nullopt;
  const Point c = centre(from.rect);
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    if (i == p || tiles_[i].index != from.index) continue;
    const Rect& r = tiles_[i].rect;
    const Point o = centre(r);
    // Sideways steps need a shared stretch of height; displays that only touch at a corner do not
    // count.
    const bool overlapsVertically = r.maxY() > from.rect.minY() && r.minY() < from.rect.maxY();
    bool inDirection = false;
    switch (direction) {
      case Edge::left: inDirection = o.x < c.x && overlapsVertically; break;
      case Edge::right: inDirection = o.x > c.x && overlapsVertically; break;
      case Edge::top: inDirection = o.y > c.y; break;
      case Edge::bottom: inDirection = o.y < c.y; break;
    }
    if (!inDirection) continue;
    const double d = std::hypot(o.x - c.x, o.y - c.y);
    if (!best || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Tries the machine's own displays first, then the primary tile of the next online machine. If the
// middle one of three is offline, a step right from the first lands on the third. Up and down
// never leave the machine, and with no target the position is returned unchanged.
std::size_t MachinePickerLayout::step(std::size_t from, Edge direction) const {
  if (from >= tiles_.size()) return from;
  if (const auto n = neighbourWithin(from, direction)) return *n;
  if (direction == Edge::top || direction == Edge::bottom) return from;
  const int delta = direction == Edge::left ? -1 : 1;
  for (int m = tiles_[from].index + delta; m >= 0 && m < machineCount_; m += delta) {
    const auto p = primaryOf(m);
    if (!p) return from;
    if (tiles_[*p].machine.isOnline) return *p;
  }
  return from;
}

}  // namespace Trelvani
