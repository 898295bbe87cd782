/*
 * Exercises the file-backed store behind the trust list inside a folder of its own: reading,
 * replacing, reporting unreachable files and moving damaged ones aside. The fixture holds one
 * store over that folder; tests plant files directly and then compare what the store, or a
 * Vertrauensliste built on it, makes of them. The last two tests contrast the outcomes for the
 * list: content that does not parse is set aside and writing stays possible, while a failed read
 * blocks writing.
 */
#include <Win32.h>

#include "Datenordner.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/WindowsListenAblage.h"

using namespace TrelvaniWindowsNetz;
using namespace TrelvaniLeitung;
using Datenordner::lies;
using Datenordner::schreibe;
using Trelvani::Crypto::Bytes;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Listenablage : public Datenordner::Test {
 protected:
  fs::path datei() const { return in("vertrauen.json"); }
  // ordner comes from the base class, which is fully constructed before this initialiser runs.
  std::shared_ptr<WindowsListenAblage> ablage = std::make_shared<WindowsListenAblage>(ordner);
};

}  // namespace

TEST_F(Listenablage, ReadsWritesAndReplacesTheFile) {
  EXPECT_EQ(ablage->art(), "localappdata");
  EXPECT_TRUE(ablage->sperrtBeiLesefehler());
  EXPECT_EQ(ablage->lies(), AblageInhaltWert(AblageInhalt::Fehlt{}));  // no folder yet
  ASSERT_TRUE(ablage->schreibe(bytes("[1]")));
  EXPECT_EQ(ablage->lies(), AblageInhaltWert(AblageInhalt::Daten{bytes("[1]")}));

  // A temporary file left by a crash stays; the next write uses a new name and replaces in one rename.
  schreibe(in("vertrauen.json.neu-0badc0de"), "[halb");
  ASSERT_TRUE(ablage->schreibe(bytes("[2]")));
  ASSERT_TRUE(ablage->schreibe(bytes("[3]")));
  EXPECT_EQ(lies(datei()), "[3]");
  EXPECT_EQ(dateien(), (std::vector<std::string>{"vertrauen.json", "vertrauen.json.neu-0badc0de"}));
}

TEST_F(Listenablage, UnreachableFilesGiveTheirCode) {
  // 1048577 is 1024 * 1024 + 1, one byte over 1 MiB. The code is 223, the Win32 error for a file
  // that is too large.
  schreibe(datei(), std::string(1048577, ' '));
  EXPECT_EQ(ablage->lies(), AblageInhaltWert(AblageInhalt::Unerreichbar{"read-223"}));

  schreibe(datei(), "[]");
  const std::wstring pfad = datei().wstring();
  // Share mode 0 refuses other opens while this handle lives, so the store's read ends in 32, a
  // sharing violation.
  HANDLE fremd = CreateFileW(pfad.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(fremd, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ablage->lies(), AblageInhaltWert(AblageInhalt::Unerreichbar{"read-32"}));
  CloseHandle(fremd);
}

TEST_F(Listenablage, SetAsideTakesAFreeNameAndNeverReplaces) {
  const auto zeit = sys_days{year{2026} / 3 / 5} + hours{7} + minutes{8} + seconds{9};
  schreibe(datei(), "eins");
  // The UTC time goes between stem and extension, 7:08:09 becoming T070809Z; a second move in the
  // same second gets -1.
  EXPECT_EQ(Ablagedatei::legeBeiseite(ordner, "vertrauen.json", zeit), "vertrauen.unlesbar-20260305T070809Z.json");
  schreibe(datei(), "zwei");
  EXPECT_EQ(Ablagedatei::legeBeiseite(ordner, "vertrauen.json", zeit), "vertrauen.unlesbar-20260305T070809Z-1.json");
  EXPECT_EQ(lies(in("vertrauen.unlesbar-20260305T070809Z.json")), "eins");
  EXPECT_FALSE(Ablagedatei::legeBeiseite(ordner, "vertrauen.json", zeit));  // nothing there to move

  // Fills -2 to -19, which with the plain name and -1 makes twenty.
  for (int n = 2; n < 20; ++n) schreibe(in("vertrauen.unlesbar-20260305T070809Z-" + std::to_string(n) + ".json"), "x");
  schreibe(datei(), "drei");
  EXPECT_FALSE(Ablagedatei::legeBeiseite(ordner, "vertrauen.json", zeit));  // all twenty names taken
  EXPECT_EQ(lies(datei()), "drei");

  EXPECT_EQ(ablage->sichereUnlesbares(bytes("egal")), true);  // now, not the fixed time
  EXPECT_FALSE(fs::exists(datei()));
  EXPECT_EQ(ablage->sichereUnlesbares(bytes("egal")), false);
}

TEST_F(Listenablage, TheTrustListStartsEmptyOnADamagedFileAndKeepsIt) {
  schreibe(datei(), "{kein json");
  Vertrauensliste liste(ablage);
  EXPECT_EQ(liste.anzahl(), 0u);
  EXPECT_FALSE(liste.schreibenGesperrt());
  const auto namen = dateien();
  ASSERT_EQ(namen.size(), 1u);
  // rfind with position 0 matches only at the start; the rest of the name depends on the clock.
  EXPECT_EQ(namen[0].rfind("vertrauen.unlesbar-", 0), 0u);
  EXPECT_EQ(lies(in(namen[0])), "{kein json");
  EXPECT_EQ(ereignisse().back(),
            (Datenordner::Ereignis{"trust.load.fail", {{"place", "localappdata"}, {"bytes", "10"}, {"backup", "1"}}}));

  liste.merke(Bytes(32, 7), "Mac");
  // A second list over a fresh store can know the name only from disk.
  EXPECT_EQ(Vertrauensliste(std::make_shared<WindowsListenAblage>(ordner)).name(Bytes(32, 7)), "Mac");
}

TEST_F(Listenablage, AnUnreadableFileBlocksWritingForTheRun) {
  const std::string gross(1048577, ' ');
  schreibe(datei(), gross);
  Vertrauensliste liste(ablage);
  EXPECT_EQ(liste.anzahl(), 0u);
  EXPECT_TRUE(liste.schreibenGesperrt());
  // Writing here would replace entries that could not be read with a list of one.
  liste.merke(Bytes(32, 7), "Mac");
  EXPECT_EQ(lies(datei()), gross);
  EXPECT_EQ(dateien(), std::vector<std::string>{"vertrauen.json"});
  const auto alle = ereignisse();
  EXPECT_NE(std::find(alle.begin(), alle.end(),
                      Datenordner::Ereignis{"trust.load.fail",
                                            {{"place", "localappdata"}, {"why", "read-223"}, {"backup", "-"}, {"writable", "0"}}}),
            alle.end());
}
