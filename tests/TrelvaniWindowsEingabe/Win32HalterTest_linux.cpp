#include <Win32Halter.h>
#include <gtest/gtest.h>

#include <utility>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablage.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

class Halter : public testing::Test {
 protected:
  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};

  // True while the event handle is still open; the look leaves it open.
  static bool offen(HANDLE h) { return WaitForSingleObject(h, 0) != WAIT_FAILED; }
};

TEST_F(Halter, ReleasesOnceAtTheEndOfItsScopeAndFollowsMoves) {
  HANDLE h = nullptr;
  {
    Win32Halter::Griff aussen;
    {
      Win32Halter::Griff innen(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      ASSERT_TRUE(innen);
      h = innen.griff();
      aussen = std::move(innen);
      EXPECT_FALSE(innen);  // the moved-from guard is empty
    }
    EXPECT_TRUE(offen(h));  // the moved-from guard released nothing
    EXPECT_EQ(aussen.griff(), h);
  }
  EXPECT_FALSE(CloseHandle(h));  // closed exactly once, by the guard
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(Halter, ReplacingAndGivingUp) {
  Win32Halter::Griff g(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE erster = g.griff();
  g.setze(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(offen(erster));  // the first went when the second came
  const HANDLE zweiter = g.loese();
  EXPECT_FALSE(g);
  EXPECT_TRUE(offen(zweiter));  // given up, not released
  EXPECT_TRUE(CloseHandle(zweiter));

  // Both empty values count as "nothing held".
  EXPECT_FALSE(Win32Halter::Griff(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(Win32Halter::Griff(nullptr));
}

TEST_F(Halter, ClipboardIsClosedOnEveryPathOfTheClipboardCode) {
  namespace A = TrelvaniWindowsEingabe::Win32Ablage;
  namespace Steuerung = Win32Ersatz::Steuerung;
  {
    Win32Halter::Ablage offen(OpenClipboard(nullptr) != FALSE);
    ASSERT_TRUE(offen);
    EXPECT_FALSE(OpenClipboard(nullptr));  // held
  }
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(CloseClipboard());

  // A write that fails halfway leaves the clipboard closed and empty.
  Steuerung::scheitere("SetClipboardData", ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_THROW(A::schreibe("text", nullptr, {}), A::Fehler);
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_TRUE(CloseClipboard());

  Steuerung::scheitere("EmptyClipboard", ERROR_ACCESS_DENIED);
  EXPECT_THROW(A::leere(nullptr), A::Fehler);
  EXPECT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace
