/*
 * Decides where received files go, how that folder is shown and whether it is revealed afterwards,
 * from launch options, environment and a settings store. Reads and writes of settings go through
 * defaults(), which yields a chosen store or the standard one. The folder is resolved in layers:
 * the stored path, else the downloads folder, and effectiveFolder also falls back when the stored
 * one fails the caller's check. Both setters write first and then post didChange, so observers
 * that read back find the new value.
 */
#include "Trelvani/Host/FileDrop/FileDropSettings.h"

#include <cstdlib>
#include <mutex>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Host/Domain/HostSettingsStore.h"
#include "Trelvani/Host/Runtime/NotificationCenter.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

namespace fs = std::filesystem;

bool FileDragSettings::isEnabled(const LaunchOptions& o) { return o.fileDrag; }
bool FileDragSettings::isBackEnabled(const LaunchOptions& o) { return o.fileDrag && o.fileDragBack; }

namespace {
std::mutex storeLock;
SettingsStore* chosenStore = nullptr;

std::string text(const SettingsStore::Bytes& b) { return std::string(b.begin(), b.end()); }
// A view into the string, not a copy; it is valid only while the string lives and is unchanged.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
// The path with "." and ".." resolved and no trailing separator.
fs::path standardised(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // Normalising "/a/b/" keeps the final separator, which shows as an empty file name; the parent
  // is then "/a/b". A bare root has no relative part and is left alone. Links are not resolved, as
  // this works on the text alone.
  if (n.has_relative_path() && n.filename().empty()) n = n.parent_path();
  return n;
}
}  // namespace

SettingsStore& FileDropSettings::defaults() {
  // The lock covers the pointer only, not later use of the returned store.
  std::lock_guard<std::mutex> guard(storeLock);
  return chosenStore ? *chosenStore : standardHostSettingsStore();
}

// The store is not owned and must outlive its use here; null brings back the standard store.
void FileDropSettings::setDefaults(SettingsStore* store) {
  std::lock_guard<std::mutex> guard(storeLock);
  chosenStore = store;
}

bool FileDropSettings::isFanEnabled(const LaunchOptions& o) { return o.fileDrag && o.fileDropFan; }
bool FileDropSettings::isEdgeProbeEnabled(const LaunchOptions& o) {
  return o.fileDrag && o.fileDropFan && o.fileDropProbe;
}

fs::path FileDropSettings::homeFolder() {
  // A variable that is set but empty is passed over like a missing one.
  for (const char* name : {"USERPROFILE", "HOME"})
    if (const char* v = std::getenv(name); v && *v) return standardised(Text::path(v));
  return fs::path("/");
}

fs::path FileDropSettings::downloadsFolder() {
  if (const std::string named = Environment::downloadsFolder(); !named.empty()) return standardised(Text::path(named));
  return homeFolder() / "Downloads";
}

fs::path FileDropSettings::configuredFolder() {
  // An empty stored value counts as no choice.
  if (const auto stored = defaults().data(folderKey); stored && !stored->empty()) return Text::path(text(*stored));
  return downloadsFolder();
}

void FileDropSettings::setConfiguredFolder(const fs::path& folder) {
  const fs::path chosen = standardised(folder);
  if (chosen == standardised(downloadsFolder())) {
    // Choosing the default removes the entry instead of storing the path, so the setting keeps
    // following the downloads folder if that later changes.
    defaults().remove(folderKey);
  } else {
    defaults().setData(folderKey, bytes(Text::pathText(chosen)));
  }
  NotificationCenter::defaultCenter().post(didChange);
}

bool FileDropSettings::realFolder(const fs::path& path) {
  std::error_code error;
  // A link is not followed: the drop folder must itself be a folder.
  return fs::is_directory(fs::symlink_status(path, error));
}

// The stored choice is left as it is, so the folder is used again once it passes the check. The
// log says "link" for a symbolic link and "missing" for any other reason, and the returned
// downloads folder is not checked.
fs::path FileDropSettings::effectiveFolder(const IsFolder& isFolder, DiagLog* log) {
  const fs::path folder = configuredFolder();
  if (isFolder(folder)) return folder;
  std::error_code error;
  const bool link = fs::is_symlink(fs::symlink_status(folder, error));
  (log ? *log : DiagLog::shared()).event("fdrop.folder.fallback", {{"why", link ? "link" : "missing"}});
  return downloadsFolder();
}

// The parent is named only where it helps: a folder directly in the home folder or the root shows
// just its name, while "/data/work/inbox" shows "work › inbox".
std::string FileDropSettings::displayName(const fs::path& folder) {
  const fs::path home = homeFolder();
  const fs::path path = standardised(folder);
  const std::string name = Text::pathText(path.filename());
  const fs::path parent = path.parent_path();
  if (parent == home || path == home || parent == parent.root_path()) return name;
  // The parent's own name only, however deep the folder lies.
  return Text::pathText(parent.filename()) + " \u203A " + name;
}

std::string FileDropSettings::folderDisplayName() { return displayName(configuredFolder()); }

// On unless switched off: a missing entry and any text other than exactly "false" both mean true.
bool FileDropSettings::revealAfterReceive() {
  const auto stored = defaults().data(revealKey);
  if (!stored) return true;
  return text(*stored) != "false";
}

void FileDropSettings::setRevealAfterReceive(bool reveal) {
  defaults().setData(revealKey, bytes(reveal ? "true" : "false"));
  NotificationCenter::defaultCenter().post(didChange);
}

}  // namespace Trelvani
