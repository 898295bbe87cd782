#pragma once
// The process's notification centre: a notification is a name, posted
// without sender or payload; observers of that name run on the posting
// thread, in the order they were added. Any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace Trelvani {

class NotificationCenter {
 public:
  using Observer = std::function<void()>;
  using ObserverId = std::uint64_t;

  static NotificationCenter& defaultCenter();

  ObserverId addObserver(std::string name, Observer observer);
  void removeObserver(ObserverId id);
  void post(std::string_view name);

 private:
  std::mutex lock_;
  std::map<ObserverId, std::pair<std::string, Observer>> observers_;
  ObserverId next_ = 1;
};

}  // namespace Trelvani
