#pragma once
// The names under which this machine currently advertises itself, one per
// source (for example the mDNS responder). Safe from any thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Trelvani {

class OwnServiceNames {
 public:
  static OwnServiceNames& shared();

  // Records, replaces or (absent or empty name) removes the source's name;
  // a change writes "focus.ownnames" to the diagnostic log.
  void set(const std::optional<std::string>& name, const std::string& source);
  // All distinct names, sorted.
  std::vector<std::string> current() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> bySource_;
};

}  // namespace Trelvani
