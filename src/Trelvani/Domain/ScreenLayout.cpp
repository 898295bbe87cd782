/*
 * Keeps all screens in one flat list, where an id is found by its first match, and works out
 * neighbours, chains and counts from that list on demand. For a pointer at the host's side,
 * neighborAtEdge first asks deviceAtEdge for a screen covering that height, then falls back to
 * nearestSpan; translateMousePosition computes the landing point. moveScreen puts an entry at the
 * outer end of the other side and lets reflowHorizontalChain close the gaps. Saving and loading go
 * through JSON and share a process-wide memo of the last bytes decoded; bytes that do not decode
 * are set aside under a backup key.
 */
#include "Trelvani/Domain/ScreenLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

namespace {

using Pos = ScreenPosition::RelativePosition;

// NaN sorts below every number, so that the chain order stays a strict weak order.
double sortKey(double x) { return std::isnan(x) ? -std::numeric_limits<double>::infinity() : x; }

// Left chain: nearest the host (greater x) first; right chain: smaller x first.
// Superseded entries go beyond all active ones.
std::vector<ScreenPosition> chainOrder(std::vector<ScreenPosition> chain, bool left) {
  // The stable sort leaves entries with equal x in list order. Among active entries, one whose x
  // is NaN comes last on the left and first on the right.
  std::stable_sort(chain.begin(), chain.end(), [left](const ScreenPosition& a, const ScreenPosition& b) {
    if (a.isActive() != b.isActive()) return a.isActive();
    return left ? sortKey(a.origin.x) > sortKey(b.origin.x) : sortKey(a.origin.x) < sortKey(b.origin.x);
  });
  return chain;
}

// Holds plain values instead of a shared layout, so that edits to a loaded layout cannot reach the
// memo.
struct DecodedSaved {
  std::string hostDeviceId;
  std::vector<ScreenPosition> screens;
};

// The memo is shared by all layouts, so one owner serialising its own layout is not enough to
// protect it.
std::mutex& savedMemoLock() {
  static std::mutex m;
  return m;
}

// One entry, keyed by the complete bytes; failed decodes are not stored. Hold savedMemoLock for as
// long as the returned reference is used.
std::optional<std::pair<SettingsStore::Bytes, DecodedSaved>>& savedMemo() {
  static std::optional<std::pair<SettingsStore::Bytes, DecodedSaved>> memo;
  return memo;
}

std::optional<DecodedSaved> decode(const SettingsStore::Bytes& bytes) {
  // With exceptions switched off, malformed text comes back as a discarded value instead of a
  // throw.
  nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  auto layout = ScreenLayout::fromJSON(j);
  if (!layout) return std::nullopt;
  return DecodedSaved{layout->hostDeviceId, layout->screens};
}

// The lock is released while decoding, so two threads may decode at the same time. Each returns
// the result for its own bytes, and the later one stays in the memo.
std::optional<DecodedSaved> decodedSaved(const SettingsStore::Bytes& bytes) {
  {
    std::lock_guard<std::mutex> guard(savedMemoLock());
    // The copy for the caller is made while the guard is still held.
    if (savedMemo() && savedMemo()->first == bytes) return savedMemo()->second;
  }
  auto decoded = decode(bytes);
  if (!decoded) return std::nullopt;
  std::lock_guard<std::mutex> guard(savedMemoLock());
  savedMemo() = std::make_pair(bytes, *decoded);
  return decoded;
}

}  // namespace

// ---- Spans and entries ----

bool ScreenLayout::EdgeSpan::touchesEdge(double edgeLower, double edgeUpper) const {
  // The overlap must have length: a span 0 to 100 against an edge 100 to 200 compares 100 > 100
  // and fails, and so does a span without height.
  return std::min(upper, edgeUpper) > std::max(lower, edgeLower);
}

// Zero anywhere inside the span, both ends included; otherwise the gap to the closer end. For 100
// to 300, y = 350 gives 50.
double ScreenLayout::EdgeSpan::distance(double y) const {
  if (y < lower) return lower - y;
  if (y > upper) return y - upper;
  return 0;
}

// The pointer leads into the vector, so it must not be used after entries are added or erased.
ScreenPosition* ScreenLayout::firstEntry(const std::string& deviceId) {
  for (ScreenPosition& s : screens)
    if (s.deviceId == deviceId) return &s;
  return nullptr;
}

// On a known id only the geometry and side change; pin, sequence number and the other fields
// survive. Use upsert to replace the whole entry.
void ScreenLayout::setScreen(const std::string& deviceId, Point origin, Size size, RelativePosition relativePosition) {
  if (ScreenPosition* s = firstEntry(deviceId)) {
    s->origin = origin;
    s->size = size;
    s->relativePosition = relativePosition;
    return;
  }
  ScreenPosition entry;
  entry.deviceId = deviceId;
  entry.origin = origin;
  entry.size = size;
  entry.relativePosition = relativePosition;
  screens.push_back(std::move(entry));
}

void ScreenLayout::upsert(const ScreenPosition& entry) {
  if (ScreenPosition* s = firstEntry(entry.deviceId))
    *s = entry;
  else
    screens.push_back(entry);
}

// Removes all entries with the id, whereas the other edits by id touch just the first.
void ScreenLayout::removeScreen(const std::string& deviceId) {
  std::erase_if(screens, [&deviceId](const ScreenPosition& s) { return s.deviceId == deviceId; });
}

// Gives back the former host id, or none when the id is unchanged and nothing was done.
std::optional<std::string> ScreenLayout::rehost(const std::string& newHostId) {
  if (newHostId == hostDeviceId) return std::nullopt;
  std::string old = hostDeviceId;
  ScreenPosition* entry = firstEntry(old);
  // If no entry carries the old id, the first active entry in the host position is taken, so that
  // the host's geometry follows the new id.
  if (!entry)
    for (ScreenPosition& s : screens)
      if (s.relativePosition == Pos::host && s.isActive()) {
        entry = &s;
        break;
      }
  // Rename before erasing, because erase_if shifts elements and would leave the pointer on another
  // entry.
  if (entry) entry->deviceId = newHostId;
  // The new host may already be listed as a client. Such an entry would otherwise compete with the
  // host's own in lookups by first match.
  std::erase_if(screens, [&newHostId](const ScreenPosition& s) {
    return s.deviceId == newHostId && s.relativePosition != Pos::host;
  });
  hostDeviceId = newHostId;
  return old;
}

// Copies origin and side but not size, and only to ids already present here. Returns the ids that
// changed.
std::vector<std::string> ScreenLayout::adoptGeometry(const ScreenLayout& other) {
  std::vector<std::string> changed;
  if (&other == this) return changed;
  for (const ScreenPosition& s : other.screens) {
    const bool isHostEntry = s.relativePosition == Pos::host || s.deviceId == other.hostDeviceId;
    // The two layouts may name different hosts: with host "B" there and "A" here, the origin of
    // B's entry goes to A's.
    const std::string& targetId = isHostEntry ? hostDeviceId : s.deviceId;
    const Pos targetPosition = isHostEntry ? Pos::host : s.relativePosition;
    ScreenPosition* entry = firstEntry(targetId);
    if (!entry) continue;
    bool didChange = false;
    if (entry->origin != s.origin || entry->relativePosition != targetPosition) {
      entry->origin = s.origin;
      entry->relativePosition = targetPosition;
      didChange = true;
    }
    // A placement by the user carries over in one direction only: a mark already set here is not
    // taken back.
    if (!isHostEntry && s.placedBy == ScreenPosition::PlacedBy::user && entry->placedBy != ScreenPosition::PlacedBy::user) {
      entry->placedBy = ScreenPosition::PlacedBy::user;
      didChange = true;
    }
    if (didChange) changed.push_back(targetId);
  }
  return changed;
}

// ---- Queries ----

std::optional<ScreenPosition> ScreenLayout::screen(const std::string& deviceId) const {
  for (const ScreenPosition& s : screens)
    if (s.deviceId == deviceId) return s;
  return std::nullopt;
}

// Skips superseded entries, so it can find a later active entry where screen returns an earlier
// superseded one.
std::optional<ScreenPosition> ScreenLayout::activeScreen(const std::string& deviceId) const {
  for (const ScreenPosition& s : screens)
    if (s.deviceId == deviceId && s.isActive()) return s;
  return std::nullopt;
}

std::vector<ScreenPosition> ScreenLayout::activeScreens() const {
  std::vector<ScreenPosition> out;
  for (const ScreenPosition& s : screens)
    if (s.isActive()) out.push_back(s);
  return out;
}

// Superseded entries are included, and the result is in list order, not sorted by x; chainOrder
// does the sorting.
std::vector<ScreenPosition> ScreenLayout::screensLeftOfHost() const {
  std::vector<ScreenPosition> out;
  for (const ScreenPosition& s : screens)
    if (s.relativePosition == Pos::leftOfHost) out.push_back(s);
  return out;
}

std::vector<ScreenPosition> ScreenLayout::screensRightOfHost() const {
  std::vector<ScreenPosition> out;
  for (const ScreenPosition& s : screens)
    if (s.relativePosition == Pos::rightOfHost) out.push_back(s);
  return out;
}

// Keeps the order of the request and drops repeats and unknown ids. A superseded entry still
// counts as placed.
std::vector<std::string> ScreenLayout::placedIds(const std::vector<std::string>& anyOf) const {
  std::vector<std::string> out;
  for (const std::string& id : anyOf)
    if (std::find(out.begin(), out.end(), id) == out.end() && screen(id)) out.push_back(id);
  return out;
}

// Superseded entries take part, so their numbers are not handed out again while they are listed.
// Numbers 3 and 7 give 8.
std::int64_t ScreenLayout::nextSeq() const {
  std::optional<std::int64_t> largest;
  for (const ScreenPosition& s : screens)
    if (s.seq && (!largest || *s.seq > *largest)) largest = s.seq;
  if (!largest) return 1;
  // The numbering never gets near the end of the range; stay there if it does.
  return *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
}

// An active entry that has no match time counts as seen, and so does one matched exactly
// unseenAfter seconds ago.
bool ScreenLayout::isUnseen(const ScreenPosition& entry, Date now) {
  if (!entry.isActive()) return true;
  if (!entry.lastMatched) return false;
  return secondsBetween(*entry.lastMatched, now) > unseenAfter;
}

int ScreenLayout::countedClientCount(Date now) const {
  int count = 0;
  std::set<std::string> pins;
  for (const ScreenPosition& s : screens) {
    if (s.relativePosition == Pos::host || !s.isActive()) continue;
    // Stale entries are skipped before their pin is recorded, so a fresh entry with the same pin
    // still counts.
    if (s.lastMatched && secondsBetween(*s.lastMatched, now) > unseenAfter) continue;
    if (!s.pin)
      ++count;
    else if (pins.insert(*s.pin).second)
      ++count;
  }
  return count;
}

// ---- Edge lookups ----

namespace {
// The facing sides may be up to 1 unit apart: with the host at x = 0, a screen 1920 wide at
// -1920.5 ends at -0.5 and meets the left edge.
bool meetsSide(const ScreenPosition& s, Edge edge, const Rect& hostBounds) {
  if (edge == Edge::left) return std::fabs(s.origin.x + s.size.width - hostBounds.minX()) <= 1.0;
  if (edge == Edge::right) return std::fabs(s.origin.x - hostBounds.maxX()) <= 1.0;
  return false;
}
}  // namespace

std::optional<std::string> ScreenLayout::deviceAtEdge(Edge edge, const Rect& hostBounds, double mouseY) const {
  if (edge != Edge::left && edge != Edge::right) return std::nullopt;
  const ScreenPosition* best = nullptr;
  for (const ScreenPosition& s : screens) {
    if (!s.isActive() || !meetsSide(s, edge, hostBounds)) continue;
    const Rect r = s.rect();
    // Both ends are inclusive, so two stacked screens can match at their common boundary. A NaN
    // height fails the test and matches none.
    if (!(r.minY() <= mouseY && mouseY <= r.maxY())) continue;
    // The origin closer to the host wins: on the left, -800 beats -1000. With equal origins the
    // earlier entry stays.
    if (!best || (edge == Edge::left ? s.origin.x > best->origin.x : s.origin.x < best->origin.x)) best = &s;
  }
  if (!best) return std::nullopt;
  return best->deviceId;
}

std::optional<ScreenLayout::EdgeNeighbor> ScreenLayout::neighborAtEdge(Edge edge, const Rect& hostBounds,
                                                                        double mouseY) const {
  if (auto id = deviceAtEdge(edge, hostBounds, mouseY)) return EdgeNeighbor{*id, EdgeNeighbor::How::covers};
  if (edge != Edge::left && edge != Edge::right) return std::nullopt;
  std::vector<EdgeSpan> spans;
  for (const ScreenPosition& s : screens) {
    if (!s.isActive() || !meetsSide(s, edge, hostBounds)) continue;
    // nearestSpan prefers smaller values, so x is negated on the left to keep the same preference
    // as deviceAtEdge.
    spans.push_back({s.deviceId, s.origin.y, s.origin.y + s.size.height, edge == Edge::right ? s.origin.x : -s.origin.x});
  }
  // Only screens that overlap the host's vertical range qualify; one lying wholly above or below
  // it is not offered as nearest.
  if (auto id = nearestSpan(mouseY, spans, hostBounds.minY(), hostBounds.maxY()))
    return EdgeNeighbor{*id, EdgeNeighbor::How::nearest};
  return std::nullopt;
}

// Compares distance, then preference, then id, so list order does not decide between different
// devices. At y = 500, spans 0 to 400 and 700 to 900 are 100 and 200 away, and the first wins.
std::optional<std::string> ScreenLayout::nearestSpan(double y, const std::vector<EdgeSpan>& spans, double edgeLower,
                                                     double edgeUpper) {
  const EdgeSpan* best = nullptr;
  for (const EdgeSpan& s : spans) {
    if (!s.touchesEdge(edgeLower, edgeUpper)) continue;
    if (!best) {
      best = &s;
      continue;
    }
    const double d = s.distance(y), bd = best->distance(y);
    bool better;
    if (d != bd)
      better = d < bd;
    else if (s.preference != best->preference)
      better = s.preference < best->preference;
    else
      better = s.deviceId < best->deviceId;
    if (better) best = &s;
  }
  if (!best) return std::nullopt;
  return best->deviceId;
}

// Points beyond the edge count too. With the default threshold and a host starting at 0, any x up
// to 5 is a crossing.
bool ScreenLayout::isLeftEdgeCrossing(Point point, const Rect& hostBounds, double threshold) {
  return point.x <= hostBounds.minX() + threshold;
}

bool ScreenLayout::isRightEdgeCrossing(Point point, const Rect& hostBounds, double threshold) {
  return point.x >= hostBounds.maxX() - threshold;
}

Point ScreenLayout::translateMousePosition(const ScreenPosition& from, const ScreenPosition& to, Point p, Edge edge) {
  if (edge != Edge::left && edge != Edge::right) return p;
  const Rect s = from.rect();
  const Rect t = to.rect();
  // Keeps the relative height: y = 500 on a source from 0 to 1000 gives 0.5, which lands at 500 on
  // a target from 200 to 800.
  double r = (p.y - s.minY()) / s.height();
  if (!std::isfinite(r)) r = 0;  // a source without height, or a point that is not a number
  double y = t.minY() + r * t.height();
  // The upper limit comes first, so that on a target less than 1 unit high the lower limit has the
  // last word and y ends at minY.
  y = std::min(y, t.maxY() - 1.0);
  y = std::max(t.minY(), y);
  // Leaving on the left enters the target at its right side, 50 units in: a target from 0 to 1920
  // gives x = 1870.
  const double x = edge == Edge::left ? t.maxX() - 50.0 : t.minX() + 50.0;
  return {x, y};
}

// ---- The horizontal chain ----

void ScreenLayout::reflowHorizontalChain() {
  const auto host = hostScreen();
  if (!host) return;
  const Point h = host->origin;
  // Both chains are sorted copies, so setScreen can edit the list while the loops run.
  const std::vector<ScreenPosition> left = chainOrder(screensLeftOfHost(), true);
  const std::vector<ScreenPosition> right = chainOrder(screensRightOfHost(), false);
  double x = h.x;
  for (const ScreenPosition& e : left) {
    // The origin is a screen's left side, so the width comes off before placing: host at 0 and
    // widths 800 and 1000 give -800 and -1800. On the right the width is added afterwards.
    x -= e.size.width;
    const Point place{x, h.y};
    if (e.origin != place) setScreen(e.deviceId, place, e.size, Pos::leftOfHost);
  }
  x = h.x + host->size.width;
  for (const ScreenPosition& e : right) {
    const Point place{x, h.y};
    if (e.origin != place) setScreen(e.deviceId, place, e.size, Pos::rightOfHost);
    x += e.size.width;
  }
}

// Returns false and changes nothing for an unknown id, the host itself, a screen already on that
// side, or a layout without a host entry.
bool ScreenLayout::moveScreen(const std::string& deviceId, RelativePosition to) {
  if (to == Pos::host) return false;
  const auto entry = screen(deviceId);
  if (!entry || entry->relativePosition == Pos::host || entry->relativePosition == to) return false;
  const auto host = hostScreen();
  if (!host) return false;
  // Works from the copy in entry from here on; removal also clears duplicates of the id, which
  // could otherwise distort the outer end measured below.
  removeScreen(deviceId);
  const Point h = host->origin;
  double x;
  if (to == Pos::leftOfHost) {
    double smallest = h.x;
    bool any = false;
    for (const ScreenPosition& s : screensLeftOfHost()) {
      // The first screen found replaces the host's side as the starting value; the host's side
      // serves only when the chain is empty.
      smallest = any ? std::min(smallest, s.origin.x) : s.origin.x;
      any = true;
    }
    x = smallest - entry->size.width;
  } else {
    double largest = h.x + host->size.width;
    bool any = false;
    for (const ScreenPosition& s : screensRightOfHost()) {
      const double end = s.origin.x + s.size.width;
      largest = any ? std::max(largest, end) : end;
      any = true;
    }
    x = largest;
  }
  ScreenPosition moved = *entry;
  moved.origin = {x, h.y};
  moved.relativePosition = to;
  upsert(moved);
  // The chosen x only fixes the rank. Reflow then closes gaps and draws an active screen in front
  // of superseded ones that had pushed it outwards.
  reflowHorizontalChain();
  return true;
}

std::string ScreenLayout::orderedChainDescription() const {
  // Sorts both sides by ascending x, so the line reads as the screens stand, left to right.
  // Superseded entries are not separated out.
  auto byX = [](std::vector<ScreenPosition> chain) {
    std::stable_sort(chain.begin(), chain.end(), [](const ScreenPosition& a, const ScreenPosition& b) {
      return sortKey(a.origin.x) < sortKey(b.origin.x);
    });
    return chain;
  };
  auto item = [](const std::string& id) {
    // Cuts after four code points, not bytes, so a multi-byte character is not split.
    std::vector<char32_t> s = Text::scalars(id);
    if (s.size() > 4) s.resize(4);
    return Text::utf8(s);
  };
  std::vector<std::string> items;
  for (const ScreenPosition& s : byX(screensLeftOfHost())) items.push_back(item(s.deviceId));
  items.emplace_back("[host]");
  for (const ScreenPosition& s : byX(screensRightOfHost())) items.push_back(item(s.deviceId));
  std::string line;
  for (const std::string& i : items) line += (line.empty() ? "" : " \u2192 ") + i;
  return line;
}

// ---- The saved form ----

nlohmann::json ScreenLayout::toJSON() const {
  nlohmann::json list = nlohmann::json::array();
  // List order is saved as it is, since lookups by id depend on which entry comes first.
  for (const ScreenPosition& s : screens) list.push_back(s.toJSON());
  return {{"hostDeviceId", hostDeviceId}, {"screens", std::move(list)}};
}

std::shared_ptr<ScreenLayout> ScreenLayout::fromJSON(const nlohmann::json& j) {
  if (!j.is_object()) return nullptr;
  auto host = j.find("hostDeviceId");
  auto list = j.find("screens");
  if (host == j.end() || !host->is_string() || list == j.end() || !list->is_array()) return nullptr;
  auto layout = std::make_shared<ScreenLayout>(host->get<std::string>());
  for (const auto& item : *list) {
    auto entry = ScreenPosition::fromJSON(item);
    // One bad entry rejects the whole layout, so a partly read list is not mistaken for the saved
    // one.
    if (!entry) return nullptr;
    layout->screens.push_back(std::move(*entry));
  }
  return layout;
}

void ScreenLayout::save(SettingsStore& store) const {
  std::string text;
  try {
    text = toJSON().dump();
  } catch (const nlohmann::json::exception&) {
    return;  // e.g. an id that is not UTF-8: nothing is written
  }
  const SettingsStore::Bytes bytes(text.begin(), text.end());
  // A saved form that does not decode is kept under the backup key before
  // it is replaced.
  if (auto existing = store.data(storageKey); existing && *existing != bytes && !decodedSaved(*existing))
    keepUnreadable(store, *existing);
  store.setData(storageKey, bytes);
}

void ScreenLayout::removeSaved(SettingsStore& store) { store.remove(storageKey); }

// Null stands for both nothing saved and unreadable data; loadReportingFailure tells the two
// apart.
std::shared_ptr<ScreenLayout> ScreenLayout::load(SettingsStore& store) { return loadReportingFailure(store).layout; }

ScreenLayout::LoadResult ScreenLayout::loadReportingFailure(SettingsStore& store) {
  const auto bytes = store.data(storageKey);
  if (!bytes) return {nullptr, false};
  if (auto decoded = decodedSaved(*bytes)) {
    auto layout = std::make_shared<ScreenLayout>(decoded->hostDeviceId);
    // The decoded value is this call's own copy, so moving from it leaves the memo intact.
    layout->screens = std::move(decoded->screens);
    return {layout, false};
  }
  keepUnreadable(store, *bytes);
  return {nullptr, true};
}

void ScreenLayout::keepUnreadable(SettingsStore& store, const SettingsStore::Bytes& bytes) {
  const auto backup = store.data(unreadableBackupKey);
  // Loading the same unreadable bytes repeatedly stops here and doesn't fill further numbered
  // keys.
  if (backup && *backup == bytes) return;
  if (backup) {
    // An older unreadable copy moves to the first free numbered key.
    for (int n = 1;; ++n) {
      const std::string key = std::string(unreadableBackupKey) + "." + std::to_string(n);
      if (store.data(key)) continue;
      if (!store.setData(key, *backup)) return;  // never replace the old copy unkept
      break;
    }
  }
  // The plain key holds the newest copy. After unreadable forms A, B and C in turn, C is here, A
  // under ".1" and B under ".2".
  store.setData(unreadableBackupKey, bytes);
}

}  // namespace Trelvani
