/*
 * Turns the fleet's candidates into the ordered drop targets for one screen edge. The ordering
 * drops repeated ids, finds the machine given as me, splits the others by which side of its
 * horizontal centre they lie on and sorts each group by distance. Each survivor then becomes a
 * target with its availability settled and a rank within its group. Nothing is kept between calls.
 */
#include "Trelvani/Host/FileDrop/FileDropTargetOrder.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Trelvani {

std::string_view rawValue(FileDropUnavailable u) {
  switch (u) {
    case FileDropUnavailable::offline: return "offline";
    case FileDropUnavailable::outdated: return "outdated";
    case FileDropUnavailable::noFolders: return "noFolders";
  }
  return "";
}

std::optional<FileDropUnavailable> fileDropUnavailable(std::string_view raw) {
  for (auto u : {FileDropUnavailable::offline, FileDropUnavailable::outdated, FileDropUnavailable::noFolders})
    if (rawValue(u) == raw) return u;
  return std::nullopt;
}

namespace {

// The first failing check gives the reason, so a machine that is both offline and outdated reports
// offline.
FileDropTarget target(const FileDropCandidate& c, bool needsFolders, bool ahead, int rank) {
  FileDropTarget t{c.id, c.name, c.folder, true, std::nullopt, c.isHost, ahead, rank, c.hostname};
  if (!c.online) {
    t.reason = FileDropUnavailable::offline;
  } else if (!c.accepts) {
    t.reason = FileDropUnavailable::outdated;
  } else if (needsFolders && !c.acceptsFolders) {
    t.reason = FileDropUnavailable::noFolders;
  }
  t.available = !t.reason;
  return t;
}

double middle(const Rect& r) { return r.origin.x + r.size.width / 2; }

}  // namespace

std::vector<FileDropTarget> FileDropTargetOrder::order(const std::vector<FileDropCandidate>& candidates,
                                                       const std::optional<UUID>& me, Edge edge, bool needsFolders) {
  std::vector<FileDropCandidate> unique;
  std::set<UUID> seen;
  for (const auto& c : candidates)
    if (seen.insert(c.id).second) unique.push_back(c);
  // Points into unique, which must not grow or be reordered from here on.
  const FileDropCandidate* self = nullptr;
  if (me)
    for (const auto& c : unique)
      if (c.id == *me) {
        self = &c;
        break;
      }
  std::vector<FileDropTarget> out;
  // Without a reference frame there is no direction or distance: the input order stays and nothing
  // counts as ahead.
  if (!self) {
    int rank = 0;
    for (const auto& c : unique)
      if (!me || c.id != *me) out.push_back(target(c, needsFolders, false, ++rank));
    return out;
  }
  const double mine = middle(self->frame);
  // With me centred at 960 and the left edge, a centre at -960 gives -1920 * -1 = 1920, so it is
  // ahead. An equal centre, or an edge that is neither left nor right, gives 0 and lands in rest.
  const double sign = edge == Edge::left ? -1 : edge == Edge::right ? 1 : 0;
  std::vector<const FileDropCandidate*> ahead, rest;
  for (const auto& c : unique) {
    if (&c == self) continue;
    ((middle(c.frame) - mine) * sign > 0 ? ahead : rest).push_back(&c);
  }
  auto byDistance = [mine](const FileDropCandidate* a, const FileDropCandidate* b) {
    return std::fabs(middle(a->frame) - mine) < std::fabs(middle(b->frame) - mine);
  };
  // Stable, so machines at equal distance keep their input order.
  std::stable_sort(ahead.begin(), ahead.end(), byDistance);
  std::stable_sort(rest.begin(), rest.end(), byDistance);
  int rank = 0;
  for (const auto* c : ahead) out.push_back(target(*c, needsFolders, true, ++rank));
  rank = 0;
  for (const auto* c : rest) out.push_back(target(*c, needsFolders, false, ++rank));
  return out;
}

}  // namespace Trelvani
