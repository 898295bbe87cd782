/*
 * Keeps at most one pointer write pending, so what goes out retains the order in which it came in.
 */
#include "TrelvaniFuehrung/Zugsammelregel.h"

#include <utility>

namespace TrelvaniFuehrung {

std::optional<Zugsammelregel::Schritt> Zugsammelregel::gibFrei() {
  sammelt_ = false;
  return std::exchange(wartet_, std::nullopt);
}

std::vector<Zugsammelregel::Schritt> Zugsammelregel::schritt(const Schritt& s) {
  std::vector<Schritt> aus;
  const bool zeiger = !std::holds_alternative<Sperre>(s);
  // Only writes of the same kind merge: relative dx 3 and 4 become 7, but an absolute write pushes
  // a waiting relative one out and then waits itself.
  if (sammelt_ && zeiger && wartet_ && wartet_->index() == s.index()) {
    if (const auto* r = std::get_if<Relativ>(&s)) {
      auto& w = std::get<Relativ>(*wartet_);
      w.dx += r->dx;
      w.dy += r->dy;
    } else {
      *wartet_ = s;
    }
    ++zusammengefasst_;
    return aus;
  }
  if (wartet_) aus.push_back(*std::exchange(wartet_, std::nullopt));
  if (sammelt_ && zeiger) {
    wartet_ = s;
  } else {
    aus.push_back(s);
  }
  return aus;
}

}  // namespace TrelvaniFuehrung
