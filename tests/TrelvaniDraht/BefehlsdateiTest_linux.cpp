// The Windows way of preparing the command file where the stand-in plays
// another user or a failing system.
#include <Win32.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/TempDir.h"
#include "TrelvaniDraht/Befehle/Befehlsdatei.h"
#include "Win32Ersatz/Steuerung.h"

using TrelvaniDraht::Befehlsdatei::Ergebnis;
namespace fs = std::filesystem;
namespace St = Win32Ersatz::Steuerung;

namespace {

constexpr const char* fremder = "S-1-5-21-1000-2000-3000-4242";
// The well-known SID of the group Everyone.
constexpr const char* jeder = "S-1-1-0";

// A file that cannot be opened also reads as an empty string, so an empty result alone does not
// prove that the file exists.
std::string inhalt(const std::string& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ein), {});
}

}  // namespace

TEST(BefehlsdateiWindows, RefusesWhatIsNotTheUsersPlainFileAndLeavesItWhole) {
  TestSupport::TempDir tmp;
  const auto ziel = tmp.path() + "/wichtig.txt";
  std::ofstream(ziel) << "inhalt\n";
  const auto link = tmp.path() + "/link.txt";
  // The target is the user's own plain file, so only the link itself can be the reason for
  // refusing.
  fs::create_symlink(ziel, link);
  const auto fremd = tmp.path() + "/fremd.txt";
  std::ofstream(fremd) << "inhalt\n";
  ASSERT_TRUE(St::setzeDateibesitzer(fremd, fremder));
  const auto fremdUndOffen = tmp.path() + "/offen.txt";  // another user's, but writable by everyone
  std::ofstream(fremdUndOffen) << "inhalt\n";
  ASSERT_TRUE(St::setzeDateibesitzer(fremdUndOffen, fremder));
  // Being allowed to write is not enough: the owner decides, even when Everyone has full access.
  ASSERT_TRUE(St::setzeDateizugriff(fremdUndOffen, {{fremder, FILE_ALL_ACCESS}, {jeder, FILE_ALL_ACCESS}}));

  struct Fall {
    std::string pfad;
    Ergebnis erwartet;
  };
  for (const auto& fall : {Fall{link, Ergebnis::verweis}, Fall{fremd, Ergebnis::fremd},
                           Fall{fremdUndOffen, Ergebnis::fremd}}) {
    EXPECT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(fall.pfad), fall.erwartet) << fall.pfad;
  }
  // Read at the target, since opening the link for emptying would have hit this file.
  EXPECT_EQ(inhalt(ziel), "inhalt\n");
  EXPECT_EQ(inhalt(fremd), "inhalt\n");
  EXPECT_EQ(inhalt(fremdUndOffen), "inhalt\n");
  const auto schutz = St::dateischutz(fremdUndOffen);
  ASSERT_TRUE(schutz);
  EXPECT_EQ(schutz->besitzer, fremder);
  EXPECT_EQ(schutz->eintraege.size(), 2u);  // the other user's DACL was not touched
}

TEST(BefehlsdateiWindows, TakesBackAFileOfTheUserThatOthersMayWrite) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  std::ofstream(pfad) << "status\n";
  // The user owns this file, so it is taken over and not refused, but Everyone may write to it at
  // first.
  ASSERT_TRUE(St::setzeDateizugriff(pfad, {{St::eigeneSid(), FILE_ALL_ACCESS}, {jeder, FILE_GENERIC_WRITE}}));

  ASSERT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(pfad), Ergebnis::bereit);
  const auto schutz = St::dateischutz(pfad);
  ASSERT_TRUE(schutz);
  EXPECT_EQ(schutz->besitzer, St::eigeneSid());
  // A protected DACL takes no inherited entries, so the folder cannot bring other users back in.
  EXPECT_TRUE(schutz->geschuetzt);
  // Exactly one entry is left; the one for Everyone is gone.
  EXPECT_EQ(schutz->eintraege, (std::vector<St::Zugriffseintrag>{{St::eigeneSid(), FILE_ALL_ACCESS, true}}));
  EXPECT_EQ(inhalt(pfad), "");
}

TEST(BefehlsdateiWindows, ASystemCallThatFailsLeavesTheFileAsItWas) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  // The content must survive a failure in any of these calls, so the file may be emptied only
  // after the owner is checked and the access is set. Emptying it earlier would lose "status" when
  // SetSecurityInfo fails.
  for (const char* aufruf : {"GetTokenInformation", "GetSecurityInfo", "SetSecurityInfo", "SetEndOfFile"}) {
    // Writes the content anew, so every round starts from the same file.
    std::ofstream(pfad) << "status\n";
    St::scheitere(aufruf, ERROR_ACCESS_DENIED);
    EXPECT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(pfad), Ergebnis::fehler) << aufruf;
    // Ends the planned failure, so that it does not reach into the next round.
    St::keineFehler();
    EXPECT_EQ(inhalt(pfad), "status\n") << aufruf;
  }
  // With the file gone, the last case covers creation: a failing CreateFileW must report an error
  // and leave no file behind.
  fs::remove(pfad);
  St::scheitere("CreateFileW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(pfad), Ergebnis::fehler);
  St::keineFehler();
  EXPECT_FALSE(fs::exists(pfad));
}
