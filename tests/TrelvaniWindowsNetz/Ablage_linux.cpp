// The stand-in's other user and injected system failures.
#include <Win32.h>

#include "Datenordner.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Schluesselablage.h"
#include "TrelvaniWindowsNetz/Speicher/WindowsListenAblage.h"
#include "Win32Ersatz/Steuerung.h"

using namespace TrelvaniWindowsNetz;
using Datenordner::lies;
using Datenordner::schreibe;
using Trelvani::Crypto::Bytes;
namespace S = Win32Ersatz::Steuerung;
namespace fs = std::filesystem;

namespace {

// Failures set with S::scheitere are not tied to a fixture object, so TearDown clears them before
// another test runs.
class AblageErsatz : public Datenordner::Test {
 protected:
  void TearDown() override { S::keineFehler(); }
  std::string ziel() const { return in("identitaet.json").string(); }
  // Needs at least one recorded event, since back() on an empty list is undefined.
  Datenordner::Ereignis letztes() { return ereignisse().back(); }
};

}  // namespace

TEST_F(AblageErsatz, AnIdentitySealedForAnotherUserIsReplaced) {
  Schluesselablage::lade(ordner, "PC");
  const std::string vorher = lies(ziel());
  TestSupport::TempDir andererNutzer;
  TestSupport::Umgebung anderer{"TRELVANI_ERSATZ_ORDNER", andererNutzer.path()};
  const auto ergebnis = Schluesselablage::lade(ordner, "PC");
  EXPECT_EQ(ergebnis.herkunft, Schluesselablage::Herkunft::ersetzt);
  EXPECT_EQ(lies(in(*ergebnis.sicherung)), vorher);
  EXPECT_EQ(letztes(), (Datenordner::Ereignis{"identity.store",
                                              {{"result", "recreated"}, {"why", "unseal-13"}, {"backup", "1"}}}));
}

TEST_F(AblageErsatz, APassingUnsealFailureStopsTheStartInstead) {
  Schluesselablage::lade(ordner, "PC");
  const std::string vorher = lies(ziel());
  S::scheitere("CryptUnprotectData", ERROR_NO_SYSTEM_RESOURCES);
  // EXPECT_THROW checks only the type, so the inner handler compares the value first. It must
  // rethrow, or the macro would see no exception and fail.
  EXPECT_THROW(
      try { Schluesselablage::lade(ordner, "PC"); } catch (const Schluesselablage::Fehler& f) {
        EXPECT_EQ(f, Schluesselablage::Fehler::siegel(ERROR_NO_SYSTEM_RESOURCES));
        throw;
      },
      Schluesselablage::Fehler);
  EXPECT_EQ(lies(ziel()), vorher);
  // Refusing must leave no backup and no half-made file, so that a later start finds the same
  // identity again.
  EXPECT_EQ(dateien(), std::vector<std::string>{"identitaet.json"});
  EXPECT_EQ(letztes(), (Datenordner::Ereignis{"identity.store", {{"result", "refused"}, {"why", "unseal-1450"}}}));
}

TEST_F(AblageErsatz, ADamagedFileThatCannotBeSetAsideStays) {
  schreibe(ziel(), "{kaputt");
  S::scheitere("MoveFileExW", ERROR_ACCESS_DENIED);
  EXPECT_THROW(Schluesselablage::lade(ordner, "PC"), Schluesselablage::Fehler);
  EXPECT_EQ(lies(ziel()), "{kaputt");
  EXPECT_EQ(dateien(), std::vector<std::string>{"identitaet.json"});  // the prepared file is gone again
  // The entry keeps the first cause (no-json) in "why" and names the step that then failed in
  // "step"; "backup" is 0 because nothing was set aside.
  EXPECT_EQ(letztes(), (Datenordner::Ereignis{"identity.store", {{"result", "refused"},
                                                                 {"why", "no-json"},
                                                                 {"step", "backup"},
                                                                 {"backup", "0"}}}));
}

TEST_F(AblageErsatz, AFailedTrustListWriteKeepsTheOldFile) {
  WindowsListenAblage ablage(ordner);
  // This write needs the same rename that is made to fail next, so it has to come before the
  // injected failure.
  ASSERT_TRUE(ablage.schreibe(Bytes{'[', ']'}));
  S::scheitere("MoveFileExW", ERROR_ACCESS_DENIED);  // the rename never happens
  EXPECT_FALSE(ablage.schreibe(Bytes{'[', '1', ']'}));
  EXPECT_EQ(lies(in("vertrauen.json")), "[]");
  EXPECT_EQ(dateien(), std::vector<std::string>{"vertrauen.json"});
}

TEST_F(AblageErsatz, TheTrustListStopsWritingWhenItsFileCannotBeSetAside) {
  schreibe(in("vertrauen.json"), "{kein json");
  S::scheitere("MoveFileExW", ERROR_ACCESS_DENIED);
  // The failure has to be in place before this line: the constructor already loads the file and
  // tries to set it aside, and writing is locked as soon as it returns.
  TrelvaniLeitung::Vertrauensliste liste(std::make_shared<WindowsListenAblage>(ordner));
  EXPECT_TRUE(liste.schreibenGesperrt());
  // The parentheses matter: this is 32 bytes of value 1, while braces would give the two bytes 32
  // and 1.
  liste.merke(Bytes(32, 1), "Mac");
  EXPECT_EQ(lies(in("vertrauen.json")), "{kein json");
  EXPECT_EQ(dateien(), std::vector<std::string>{"vertrauen.json"});
}

TEST_F(AblageErsatz, TheDataFolderMadeHereIsTheOwnersAlone) {
  Schluesselablage::lade(ordner, "PC");
  EXPECT_EQ(fs::status(ordner).permissions() & fs::perms::all, fs::perms::owner_all);
  // A folder that was there already keeps its mode.
  const std::string eigen = in("eigen").string();
  fs::create_directories(eigen);
  fs::permissions(eigen, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(WindowsListenAblage(eigen).schreibe(Bytes{'[', ']'}));
  EXPECT_EQ(fs::status(eigen).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The start's check of an existing folder: open to others and the user's, it
// is closed; the user's alone, missing or not a folder, it is left be.
TEST_F(AblageErsatz, AFolderOpenToOthersIsClosedAtTheStartsCheck) {
  using F = Ablagedatei::Ordnerrechte::Fall;
  // `erwartet` holds the case and the mode found before any change, `danach` the mode left on
  // disk. For "klebrig" that is 01777 reported and 0700 left. Any group or other bit on a folder
  // leads to `verschaerft`, even the bare 0011 of "durchgang"; the plain file keeps its 0644. The
  // 0 of "fehlt" is never compared.
  const struct {
    const char* name;
    int modus;  // -1: nothing there; -2: a plain file
    Ablagedatei::Ordnerrechte erwartet;
    unsigned danach;
  } faelle[] = {
      {"eigen", 0700, {F::eigen, 0700}, 0700},
      {"nur-lesen", 0500, {F::eigen, 0500}, 0500},
      {"fuer-alle", 0777, {F::verschaerft, 0777}, 0700},
      {"ueblich", 0755, {F::verschaerft, 0755}, 0700},
      {"gruppe", 0750, {F::verschaerft, 0750}, 0700},
      {"durchgang", 0711, {F::verschaerft, 0711}, 0700},
      {"klebrig", 01777, {F::verschaerft, 01777}, 0700},
      {"fehlt", -1, {F::fehlt, 0}, 0},
      {"datei", -2, {F::eigen, 0644}, 0644},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path weg = in(f.name);
    if (f.modus == -2) {
      schreibe(weg, "x");
      fs::permissions(weg, static_cast<fs::perms>(0644));
    } else if (f.modus >= 0) {
      fs::create_directories(weg);
      // Set separately because create_directories takes no mode and the umask would trim the
      // default one.
      fs::permissions(weg, static_cast<fs::perms>(f.modus));
    }
    EXPECT_EQ(Ablagedatei::sichereOrdnerrechte(weg.string()), f.erwartet);
    if (f.modus != -1) {
      // perms::mask covers 07777, unlike perms::all with 0777, so a sticky bit left on "klebrig"
      // would show here.
      EXPECT_EQ(static_cast<unsigned>(fs::status(weg).permissions() & fs::perms::mask), f.danach);
    }
  }
  // Four octal digits: the leading one carries the special bits and is written even when it is 0.
  EXPECT_EQ(Ablagedatei::modusText(01777), "1777");
  EXPECT_EQ(Ablagedatei::modusText(0755), "0755");
}
