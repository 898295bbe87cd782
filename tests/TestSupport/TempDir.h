/*
 * The path is built once from two random numbers, created on construction and deleted with its
 * contents on destruction.
 */
#pragma once
// A fresh temporary folder for one test, removed afterwards.
#include <filesystem>
#include <random>
#include <string>

namespace TestSupport {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = (std::filesystem::temp_directory_path() / ("trelvani-test-" + std::to_string(rd()) + std::to_string(rd())))
                .string();
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a filesystem failure without throwing, since an exception
    // leaving a destructor would terminate the test process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace TestSupport
