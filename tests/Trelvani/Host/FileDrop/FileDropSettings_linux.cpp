/*
 * Checks where received files are put: the stored folder choice, the fallback to Downloads, the
 * display names and the launch switches. The settings are static and read a store, the environment
 * and the platform's folder lookup, so tests that touch folders first build a `Rig`, which points
 * them at a temporary home. Choices are written through the setters, read back through the
 * getters, and counted by an observer of the change notification.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Trelvani/Host/FileDrop/FileDropSettings.h"
#include "Trelvani/Host/Runtime/NotificationCenter.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"
#include "Win32Ersatz/Steuerung.h"

using namespace Trelvani;
namespace fs = std::filesystem;

namespace {

// `dir` comes first because the other members build their paths from it, and it is destroyed last,
// after the store and the environment changes.
struct Rig {
  TestSupport::TempDir dir;
  TestSupport::Umgebung home{"HOME", dir.path() + "/home/anna"};
  TestSupport::Umgebung profile{"USERPROFILE", ""};
  FileSettingsStore store{fs::path(dir.path()) / "werte.json"};
  int notes = 0;
  NotificationCenter::ObserverId observer;
  // Downloads has to exist on disk, or the fallback tests would have no real folder to land in.
  Rig() {
    fs::create_directories(dir.path() + "/home/anna/Downloads");
    FileDropSettings::setDefaults(&store);
    observer = NotificationCenter::defaultCenter().addObserver(FileDropSettings::didChange, [this] { ++notes; });
  }
  // The settings hold a pointer to `store` and the observer captures `this`, so both are detached
  // before the members go away.
  ~Rig() {
    FileDropSettings::setDefaults(nullptr);
    NotificationCenter::defaultCenter().removeObserver(observer);
  }
  fs::path homePath() const { return fs::path(dir.path()) / "home/anna"; }
};

}  // namespace

TEST(FileDropSettings, FolderChoiceFallbackAndReveal) {
  Rig rig;
  const fs::path downloads = rig.homePath() / "Downloads";
  EXPECT_EQ(FileDropSettings::configuredFolder(), downloads);
  EXPECT_EQ(FileDropSettings::effectiveFolder(), downloads);
  EXPECT_TRUE(FileDropSettings::revealAfterReceive());

  // The Downloads folder itself, however written, removes the key.
  FileDropSettings::setConfiguredFolder(rig.homePath() / "x/../Downloads/");
  EXPECT_FALSE(rig.store.data(FileDropSettings::folderKey));
  // Removing the key still counts as a change and notifies.
  EXPECT_EQ(rig.notes, 1);

  const fs::path inbox = rig.homePath() / "Projects/Inbox";
  fs::create_directories(inbox);
  FileDropSettings::setConfiguredFolder(rig.homePath() / "Projects/./Inbox");
  // The path is stored in normalized form, without the "." part.
  EXPECT_EQ(FileDropSettings::configuredFolder(), inbox);
  EXPECT_EQ(FileDropSettings::effectiveFolder(), inbox);
  EXPECT_EQ(FileDropSettings::folderDisplayName(), "Projects \u203A Inbox");

  // A deleted folder, or one replaced by a link, falls back to Downloads; the choice stays.
  fs::remove(inbox);
  EXPECT_EQ(FileDropSettings::effectiveFolder(), downloads);
  EXPECT_EQ(FileDropSettings::configuredFolder(), inbox);
  EXPECT_EQ(FileDropSettings::folderDisplayName(), "Projects \u203A Inbox");
  // The link leads to an existing folder and is still not accepted: what counts is the chosen path
  // itself, not its target.
  fs::create_directory_symlink(rig.dir.path(), inbox);
  EXPECT_EQ(FileDropSettings::effectiveFolder(), downloads);

  FileDropSettings::setRevealAfterReceive(false);
  EXPECT_FALSE(FileDropSettings::revealAfterReceive());
  // One note for each of the three setter calls. Deleting the folder and falling back post
  // nothing, as the setting itself did not change.
  EXPECT_EQ(rig.notes, 3);
}

// The parent is left out when it is the home folder or the root. Names come from the path alone,
// after normalizing, so the folders need not exist.
TEST(FileDropSettings, DisplayNamesNameTheFolderAndItsParentAtMost) {
  Rig rig;
  const std::vector<std::pair<fs::path, std::string>> faelle{
      {rig.homePath(), "anna"},
      {rig.homePath() / "Music", "Music"},
      {"/srv", "srv"},
      {rig.homePath() / "Projects/Inbox", "Projects \u203A Inbox"},
      {rig.homePath() / "A/B/C", "B \u203A C"},
      {rig.homePath() / "A/B/./C/", "B \u203A C"},
      {"/srv/data/x", "data \u203A x"},
  };
  for (const auto& [ordner, name] : faelle) EXPECT_EQ(FileDropSettings::displayName(ordner), name) << ordner;
}

TEST(FileDropSettings, TheDownloadsFolderIsAskedOfThePlatform) {
  Rig rig;
  const fs::path umgeleitet = fs::path(rig.dir.path()) / "D/Eingang";
  Win32Ersatz::Steuerung::setzeDownloadsordner(umgeleitet.string());
  EXPECT_EQ(FileDropSettings::downloadsFolder(), umgeleitet);
  // With no choice stored, the configured folder follows the platform's redirected one.
  EXPECT_EQ(FileDropSettings::configuredFolder(), umgeleitet);
  // The platform names none: "Downloads" in the home folder.
  Win32Ersatz::Steuerung::scheitere("SHGetKnownFolderPath", 2);
  EXPECT_EQ(FileDropSettings::downloadsFolder(), rig.homePath() / "Downloads");
  // The second way to have no folder: the lookup no longer fails, but none is set. Both controls
  // are global, so this also resets them for later tests.
  Win32Ersatz::Steuerung::setzeDownloadsordner(std::nullopt);
  Win32Ersatz::Steuerung::keineFehler();
  EXPECT_EQ(FileDropSettings::downloadsFolder(), rig.homePath() / "Downloads");
}

TEST(FileDropSettings, AFallbackSaysWhy) {
  Rig rig;
  DiagLog log(rig.dir.path() + "/log");
  TestSupport::Protokollrekorder protokoll{log};
  const fs::path inbox = rig.homePath() / "Inbox";
  // The folder is chosen but never created, which gives the first reason, "missing".
  FileDropSettings::setConfiguredFolder(inbox);
  const fs::path downloads = rig.homePath() / "Downloads";
  EXPECT_EQ(FileDropSettings::effectiveFolder(FileDropSettings::realFolder, &log), downloads);
  // Even a link to Downloads itself is reported as a link, although both paths lead to the same
  // place.
  fs::create_directory_symlink(rig.homePath() / "Downloads", inbox);
  EXPECT_EQ(FileDropSettings::effectiveFolder(FileDropSettings::realFolder, &log), downloads);
  EXPECT_EQ(protokoll.zeilen("fdrop.folder.fallback"), (std::vector<Fields>{{{"why", "missing"}}, {{"why", "link"}}}));
}

TEST(FileDropSettings, LaunchSwitches) {
  LaunchOptions o;
  EXPECT_TRUE(FileDropSettings::isEdgeProbeEnabled(o));
  o.fileDropProbe = false;
  EXPECT_FALSE(FileDropSettings::isEdgeProbeEnabled(o));
  // The fan does not depend on the probe, which is still switched off here.
  EXPECT_TRUE(FileDropSettings::isFanEnabled(o));
  // The file drag switch governs the way back, the fan and the feature as a whole.
  o.fileDrag = false;
  EXPECT_FALSE(FileDragSettings::isBackEnabled(o));
  EXPECT_FALSE(FileDropSettings::isFanEnabled(o));
  EXPECT_FALSE(FileDragSettings::isEnabled(o));
}
