/*
 * Keeps a mutex-guarded map from source to name, which set() edits and current() reduces to
 * distinct names. Sources change independently, so removing one leaves a name that another source
 * still holds.
 */
#include "Trelvani/Focus/OwnServiceNames.h"

#include <set>

#include "Trelvani/Diagnostics/DiagLog.h"

namespace Trelvani {

OwnServiceNames& OwnServiceNames::shared() {
  static OwnServiceNames* names = new OwnServiceNames;  // outlives every thread
  return *names;
}

void OwnServiceNames::set(const std::optional<std::string>& name, const std::string& source) {
  const bool present = name && !name->empty();
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = bySource_.find(source);
  if (it != bySource_.end()) {
    if (present && it->second == *name) return;
    if (present) {
      it->second = *name;
    } else {
      bySource_.erase(it);
    }
  } else {
    if (!present) return;
    bySource_.emplace(source, *name);
  }
  // Counts names, not sources: two sources sharing one name log n as 1. The lock is still held, so
  // events are logged in the order of the changes.
  std::set<std::string> distinct;
  for (const auto& [_, n] : bySource_) distinct.insert(n);
  DiagLog::shared().event("focus.ownnames",
                          {{"src", source}, {"set", present ? "1" : "0"}, {"n", std::to_string(distinct.size())}});
}

std::vector<std::string> OwnServiceNames::current() const {
  std::set<std::string> distinct;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [_, n] : bySource_) distinct.insert(n);
  }
  return {distinct.begin(), distinct.end()};
}

}  // namespace Trelvani
