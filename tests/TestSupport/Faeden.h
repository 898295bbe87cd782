#pragma once
// The threads of this process by name (Linux: /proc/self/task/*/comm; the
// name is what Trelvani::ThreadName::set gave, cut to 15 bytes).
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace TestSupport {

inline int faedenNamens(const std::string& name) {
  int n = 0;
  std::error_code fehler;
  for (const auto& faden : std::filesystem::directory_iterator("/proc/self/task", fehler)) {
    std::ifstream datei(faden.path() / "comm");
    std::string zeile;
    if (std::getline(datei, zeile) && zeile == name.substr(0, 15)) ++n;
  }
  return n;
}

}  // namespace TestSupport
