#pragma once
// The settings store in one JSON file: an object of keys to base64 texts.
// Every change rewrites the file through a temporary file and a rename, so a
// reader sees the old or the new file, never half of one. A file that cannot
// be parsed is moved aside (never overwritten) and the store starts empty;
// entries that are not byte values are kept as they are.
#include <filesystem>
#include <mutex>
#include <string>

#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

class FileSettingsStore final : public SettingsStore {
 public:
  static constexpr const char* fileName = "nutzerwerte.json";

  explicit FileSettingsStore(std::filesystem::path file);

  // %LOCALAPPDATA%\Trelvani\nutzerwerte.json, or under the home folder's
  // AppData\Local when LOCALAPPDATA is unset or empty.
  static std::filesystem::path defaultPath(const EnvironmentMap& environment, const std::string& home);
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return file_; }

  std::optional<Bytes> data(std::string_view key) override;
  bool setData(std::string_view key, std::span<const std::uint8_t> value) override;
  bool remove(std::string_view key) override;

 private:
  const std::filesystem::path file_;
  std::mutex lock_;
};

}  // namespace Trelvani
