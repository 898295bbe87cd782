#pragma once
// Switches and the user's choices for file drag and drop: whether dragging,
// dragging back, the drop fan and the edge probe are on (launch options), and
// where received files go and whether that folder is revealed afterwards (the
// per-user settings store, announced on every change).
#include <filesystem>
#include <functional>
#include <string>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/LaunchOptions.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

namespace FileDragSettings {
bool isEnabled(const LaunchOptions& options = LaunchOptions::current());
bool isBackEnabled(const LaunchOptions& options = LaunchOptions::current());
}  // namespace FileDragSettings

struct FileDropSettings {
  static constexpr const char* folderKey = "TrelvaniFileDropFolder";
  static constexpr const char* revealKey = "TrelvaniFileDropReveal";
  static constexpr const char* didChange = "TrelvaniFileDropSettingsDidChange";

  // What the folder checks ask of the file system: whether a path is a real
  // folder (a link does not count).
  using IsFolder = std::function<bool(const std::filesystem::path&)>;

  // The store used; the standard per-user store unless a caller puts another in.
  static SettingsStore& defaults();
  static void setDefaults(SettingsStore* store);

  static bool isFanEnabled(const LaunchOptions& options = LaunchOptions::current());
  static bool isEdgeProbeEnabled(const LaunchOptions& options = LaunchOptions::current());

  static std::filesystem::path downloadsFolder();
  static std::filesystem::path configuredFolder();
  // The choice the user made; the Downloads folder itself removes the key.
  static void setConfiguredFolder(const std::filesystem::path& folder);
  // The configured folder when it is a real folder, else the Downloads
  // folder, with "fdrop.folder.fallback" in `log` (default: the shared log).
  static std::filesystem::path effectiveFolder(const IsFolder& isFolder = realFolder, DiagLog* log = nullptr);
  static std::string folderDisplayName();
  static std::string displayName(const std::filesystem::path& folder);
  static bool revealAfterReceive();
  static void setRevealAfterReceive(bool reveal);

  static bool realFolder(const std::filesystem::path& path);
  static std::filesystem::path homeFolder();
};

}  // namespace Trelvani
