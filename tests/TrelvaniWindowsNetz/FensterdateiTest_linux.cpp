// The window settings file in the data folder: read, saved, and a damaged
// or unreadable one set aside or left alone, never written over.
#include "TrelvaniWindowsNetz/Speicher/Fensterdatei.h"

#include <Win32.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Datenordner.h"
#include "Win32Ersatz/Steuerung.h"

using namespace TrelvaniWindowsNetz;
using Datenordner::lies;
using Datenordner::schreibe;
using TrelvaniWindowsOberflaeche::Clienteinstellungen;
using TrelvaniWindowsRegeln::KommandoZiel;
namespace S = Win32Ersatz::Steuerung;
namespace fs = std::filesystem;

namespace {

class Fenstereinstellungen : public Datenordner::Test {
 protected:
  void TearDown() override { S::keineFehler(); }
  fs::path datei() const { return in("einstellungen.json"); }
};

}  // namespace

TEST_F(Fenstereinstellungen, SavesBothMembersAndReadsThemBack) {
  // A missing file is no error: the result equals a default Geladen, while an unreadable file
  // fills unlesbar.
  EXPECT_EQ(Fensterdatei::lade(ordner), Fensterdatei::Geladen{});  // no folder yet
  const Clienteinstellungen werte{false, KommandoZiel::windowsTaste};
  ASSERT_TRUE(Fensterdatei::sichere(werte, ordner));  // makes the folder
  // The exact text is compared: sorted keys, no blanks, and windowsTaste written as "win".
  EXPECT_EQ(lies(datei()), R"({"kommando":"win","zwischenablage":false})");
  EXPECT_EQ(Fensterdatei::lade(ordner).werte, werte);
  // This save meets an existing file, so it checks replacing as well as creating.
  ASSERT_TRUE(Fensterdatei::sichere({true, KommandoZiel::strg}, ordner));
  EXPECT_EQ(Fensterdatei::lade(ordner).werte, (Clienteinstellungen{true, KommandoZiel::strg}));
  // A failed save keeps the old file and leaves nothing beside it.
  S::scheitere("MoveFileExW", ERROR_ACCESS_DENIED);
  // The values must differ from the saved ones (false against true), or the next load could not
  // tell the old file from a new one.
  EXPECT_FALSE(Fensterdatei::sichere({false, KommandoZiel::strg}, ordner));
  EXPECT_EQ(Fensterdatei::lade(ordner).werte, (Clienteinstellungen{true, KommandoZiel::strg}));
  EXPECT_EQ(dateien(), std::vector<std::string>{"einstellungen.json"});
}

// The dividing line is whether the bytes could be read. Content that was read but makes no sense
// is moved aside and saving stays open; a file that could not be read keeps its place and locks
// saving.
TEST_F(Fenstereinstellungen, ADamagedFileIsSetAsideAndAnUnreadableOneLeftInPlace) {
  const bool alsRoot = ::geteuid() == 0;  // root reads a file of mode 000
  struct Fall {
    const char* was;
    std::function<void(const fs::path&)> lege;
    std::string grund;  // empty: the content
    bool beiseite;
  };
  // The inner lambda holds its own copy of the text, because the parameter is gone by the time the
  // case runs.
  const auto text = [](std::string inhalt) { return [inhalt](const fs::path& p) { schreibe(p, inhalt); }; };
  const Fall faelle[] = {
      {"not JSON", text("{kaputt"), "", true},
      {"empty", text(""), "", true},
      {"a string for a flag", text(R"({"zwischenablage":"true"})"), "", true},
      {"an array", text("[]"), "", true},
      {"100 MB", [](const fs::path& p) {
         // resize_file needs an existing file, so one byte is written first; it then grows to 100
         // << 20 = 104857600 bytes.
         schreibe(p, "{");
         fs::resize_file(p, 100u << 20);
       }, "read-223", false},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "read-222", false},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "drin"); }, "read-", false},
      {"mode 000", [](const fs::path& p) {
         // The content is damaged on purpose: root gets past the mode, finds bad content and has
         // the file set aside, while another user already fails at reading.
         schreibe(p, "{kaputt");
         fs::permissions(p, fs::perms::none);
       }, alsRoot ? "" : "read-5", alsRoot},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    // Each case starts with an empty folder, so a file set aside by an earlier case cannot be
    // mistaken for this one's.
    fs::remove_all(ordner);
    fs::create_directories(ordner);
    f.lege(datei());
    struct stat vorher {};
    // lstat looks at the entry without opening it, so a FIFO does not block and mode 000 does not
    // matter. It also stops the case if lege made nothing, since an ASSERT inside that lambda only
    // leaves the lambda.
    ASSERT_EQ(::lstat(datei().c_str(), &vorher), 0);
    const auto geladen = Fensterdatei::lade(ordner);
    EXPECT_FALSE(geladen.werte);
    ASSERT_TRUE(geladen.unlesbar);
    if (f.grund.empty()) {
      EXPECT_EQ(geladen.unlesbar->grund, "content");
    } else {
      // A prefix match: "read-" for the folder accepts any error number, "read-223" asks for that
      // one.
      EXPECT_EQ(geladen.unlesbar->grund.rfind(f.grund, 0), 0u) << geladen.unlesbar->grund;
    }
    EXPECT_EQ(geladen.unlesbar->beiseite.has_value(), f.beiseite);
    EXPECT_EQ(geladen.gesperrt(), !f.beiseite);
    if (f.beiseite) {
      ASSERT_TRUE(geladen.unlesbar->beiseite->starts_with("einstellungen.unlesbar-"));
      EXPECT_TRUE(geladen.unlesbar->beiseite->ends_with(".json"));
      struct stat danach {};
      ASSERT_EQ(::lstat(in(*geladen.unlesbar->beiseite).c_str(), &danach), 0);
      EXPECT_EQ(danach.st_ino, vorher.st_ino);  // the same file, moved
      // symlink_status does not follow links, so even a dangling link left under the old name
      // would count as present.
      EXPECT_FALSE(fs::exists(fs::symlink_status(datei())));
    } else {
      struct stat danach {};
      ASSERT_EQ(::lstat(datei().c_str(), &danach), 0);
      EXPECT_EQ(danach.st_ino, vorher.st_ino);  // left where it is
      // The inode alone would not show a file truncated or rewritten in place, so the size is
      // compared too.
      EXPECT_EQ(danach.st_size, vorher.st_size);
    }
  }
}

TEST_F(Fenstereinstellungen, ADamagedFileThatCannotBeSetAsideLocksSavingAndIsLogged) {
  schreibe(datei(), "{kaputt");
  S::scheitere("MoveFileExW", ERROR_ACCESS_DENIED);
  const auto geladen = Fensterdatei::lade(ordner);
  ASSERT_TRUE(geladen.unlesbar);
  EXPECT_TRUE(geladen.gesperrt());
  EXPECT_EQ(lies(datei()), "{kaputt");
  // melde turns the record into one event: without a set-aside name, backup and writable are both
  // "0"; with one, backup carries the name and writable is "1".
  Fensterdatei::melde(*geladen.unlesbar);
  Fensterdatei::melde({"read-222", std::nullopt});
  Fensterdatei::melde({"content", "einstellungen.unlesbar-20260305T070809Z.json"});
  EXPECT_EQ(ereignisse(),
            (std::vector<Datenordner::Ereignis>{
                {"ui.settings.load.fail", {{"why", "content"}, {"backup", "0"}, {"writable", "0"}}},
                {"ui.settings.load.fail", {{"why", "read-222"}, {"backup", "0"}, {"writable", "0"}}},
                {"ui.settings.load.fail",
                 {{"why", "content"}, {"backup", "einstellungen.unlesbar-20260305T070809Z.json"}, {"writable", "1"}}},
            }));
}

TEST_F(Fenstereinstellungen, MembersOfANewerVersionAreLoggedAndSurviveASave) {
  // Longer than the 64 characters the log shows of a key, so the test sees it cut in the event but
  // whole in the saved file.
  const std::string langerName(100, 'n');
  schreibe(datei(), R"({"kommando":"alt","zwischenablage":null,"komando":"win",")" + langerName + R"(":1})");
  const auto geladen = Fensterdatei::lade(ordner);
  ASSERT_TRUE(geladen.werte);
  EXPECT_FALSE(geladen.unlesbar);
  // Unknown values do not make the file damaged: "alt" reads as strg and null as false.
  EXPECT_EQ(geladen.werte->kommando, KommandoZiel::strg);
  EXPECT_FALSE(geladen.werte->zwischenablage);
  // At most three entries are named, in key order. The file has four unknown ones, so komando,
  // kommando and the long name get events and the last, zwischenablage, is only counted: 4 - 3 = 1
  // in "more".
  Fensterdatei::melde(*geladen.werte, 3);
  EXPECT_EQ(ereignisse(),
            (std::vector<Datenordner::Ereignis>{
                {"ui.settings.load.unknown", {{"key", "komando"}, {"what", "member"}, {"kept", "1"}}},
                {"ui.settings.load.unknown", {{"key", "kommando"}, {"what", "value"}, {"kept", "1"}}},
                {"ui.settings.load.unknown", {{"key", std::string(64, 'n') + "…"}, {"what", "member"}, {"kept", "1"}}},
                {"ui.settings.load.unknown", {{"more", "1"}, {"kept", "1"}}},
            }));
  // The user turns sharing on: the other members stay as the file had them.
  auto werte = *geladen.werte;
  // Only this member changes. kommando still holds strg, read from "alt", and the save must leave
  // "alt" in the file instead of writing strg over it.
  werte.zwischenablage = true;
  ASSERT_TRUE(Fensterdatei::sichere(werte, ordner));
  EXPECT_EQ(lies(datei()),
            R"({"komando":"win","kommando":"alt",")" + langerName + R"(":1,"zwischenablage":true})");
  EXPECT_EQ(dateien(), std::vector<std::string>{"einstellungen.json"});
}
