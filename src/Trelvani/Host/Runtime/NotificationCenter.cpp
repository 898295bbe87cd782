/*
 * Keeps a mutex-guarded table of named observers and runs the matching ones when a name is posted.
 * Rising ids as map keys give the calling order.
 */
#include "Trelvani/Host/Runtime/NotificationCenter.h"

#include <vector>

namespace Trelvani {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard<std::mutex> guard(lock_);
  const ObserverId id = next_++;
  observers_.emplace(id, std::make_pair(std::move(name), std::move(observer)));
  return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
  std::lock_guard<std::mutex> guard(lock_);
  observers_.erase(id);
}

void NotificationCenter::post(std::string_view name) {
  // These are copies, so an observer removed by another thread after the lock is released can
  // still run once more.
  std::vector<Observer> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, entry] : observers_)
      if (entry.first == name) due.push_back(entry.second);
  }
  // Outside the lock: an observer may add or remove observers.
  for (const auto& o : due) o();
}

}  // namespace Trelvani
