/*
 * Records until when each client holds the mouse off and turns yields, mouse attempts and ticks
 * into at most one transition each for the view. A yield from a client without a notice only
 * records its block; the notice appears once the host's mouse meets that block. tick() must be
 * called regularly, as it ends blocks and notices when their time is up.
 */
#include "Trelvani/Host/Focus/MouseYieldNotice.h"

#include <algorithm>

namespace Trelvani {

using T = MouseYieldNotice::Transition;
using K = MouseYieldNotice::Phase::Kind;

std::optional<T> MouseYieldNotice::noteYield(const UUID& from, long long holdMs, double now) {
  if (holdMs > 0) {
    const double seconds = static_cast<double>(holdMs) / 1000;
    blocks[from] = Block{now + seconds, seconds};
    // Only a quick upper bound: a shorter new hold replaces the client's block but does not lower
    // this value.
    latestUntil = std::max(latestUntil, now + seconds);
    if (phase.kind == K::blocked && phase.client == from) return T::extended(from);
    // The client holds again while its free notice is still up, so the same notice goes on and
    // counts as extended.
    if (phase.kind == K::free && phase.client == from) {
      phase = Phase::blocked(from);
      return T::extended(from);
    }
    return std::nullopt;
  }
  blocks.erase(from);
  if (phase.kind == K::blocked && phase.client == from) {
    phase = Phase::freed(from, now);
    return T::freed(from);
  }
  return std::nullopt;
}

std::optional<T> MouseYieldNotice::noteHostMouse(const UUID& target, double now) {
  auto it = blocks.find(target);
  // A block with under 0.25 s left is not worth a notice: with until 11.5, a mouse at 11.3 shows
  // nothing.
  if (!(latestUntil > now) || it == blocks.end() || it->second.until - now < minRemainingToShow) return std::nullopt;
  if (phase.kind == K::disconnected) return std::nullopt;
  if (phase.kind == K::blocked && phase.client == target) return std::nullopt;
  phase = Phase::blocked(target);
  return T::shown(target);
}

std::optional<T> MouseYieldNotice::noteEmergencyExit(double now) {
  blocks.clear();
  latestUntil = 0;
  // The blocks are gone in this case too, but a notice that was not visible does not appear.
  if (phase.kind == K::hidden) return std::nullopt;
  phase = Phase::disconnected(now);
  return T::disconnected();
}

std::optional<T> MouseYieldNotice::tick(double now, const std::optional<UUID>& forwardingTo) {
  std::erase_if(blocks, [&](const auto& e) { return !(e.second.until > now); });
  if (blocks.empty()) latestUntil = 0;
  switch (phase.kind) {
    case K::blocked:
    case K::free: {
      const UUID c = phase.client;
      // Focus comes before expiry, so a block that ends after focus has left gives hidden and not
      // freed.
      if (!forwardingTo) {
        phase = Phase::hidden();
        return T::hidden("focus-home");
      }
      if (*forwardingTo != c) {
        phase = Phase::hidden();
        return T::hidden("target-changed");
      }
      if (phase.kind == K::blocked) {
        // Expired blocks were erased above, so an entry that is still present means the client
        // still holds.
        if (blocks.contains(c)) return std::nullopt;
        phase = Phase::freed(c, now);
        return T::freed(c);
      }
      if (now - phase.since >= freeShowDuration) {
        phase = Phase::hidden();
        return T::hidden("done");
      }
      return std::nullopt;
    }
    case K::disconnected:
      if (now - phase.since >= disconnectedShowDuration) {
        phase = Phase::hidden();
        return T::hidden("done");
      }
      return std::nullopt;
    case K::hidden: return std::nullopt;
  }
  return std::nullopt;
}

double MouseYieldNotice::remaining(double now) const {
  if (phase.kind != K::blocked) return 0;
  auto it = blocks.find(phase.client);
  if (it == blocks.end()) return 0;
  return std::max(0.0, it->second.until - now);
}

double MouseYieldNotice::remainingFraction(double now) const {
  if (phase.kind != K::blocked) return 0;
  auto it = blocks.find(phase.client);
  if (it == blocks.end() || !(it->second.total > 0)) return 0;
  // Measured against the latest hold: until 11.5 and total 1.5 give 0.5 at 10.75, and a new yield
  // refills it.
  return std::clamp((it->second.until - now) / it->second.total, 0.0, 1.0);
}

}  // namespace Trelvani
