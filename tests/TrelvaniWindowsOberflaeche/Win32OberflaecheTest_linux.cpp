/*
 * Runs the Win32 surface on Linux against a substitute for the Windows calls that records posted
 * messages and message boxes and can make a call fail on demand. The tests cover finding a running
 * copy by its window and the message about another session.
 */
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Win32Oberflaeche.h"

#include <Win32.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

using TrelvaniWindowsOberflaeche::Win32Oberflaeche;
namespace S = Win32Ersatz::Steuerung;

class Oberflaeche : public testing::Test {
 protected:
  void TearDown() override {
    // Clears the failures a test has ordered, so that they can't reach the next one.
    S::keineFehler();
  }
  // Must stay above ersatz, which needs its path on construction and is destroyed before it.
  TestSupport::TempDir maschine;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.path()};
};

TEST_F(Oberflaeche, BringsTheProductWindowOfARunningCopyToTheFront) {
  const auto pid = static_cast<unsigned long>(::getpid());
  S::registriereFenster("TrelvaniEinrichtung", {}, pid);  // a copy outside product mode
  S::registriereFenster("AnderesFenster", {{"Trelvani.Produkt", 1}}, pid);
  // Only this window has both the right class name and the property; each of the two before it
  // lacks one, so a search by a single trait would pick wrongly.
  const auto produkt = S::registriereFenster("TrelvaniEinrichtung", {{"Trelvani.Produkt", 1}}, pid);

  EXPECT_TRUE(Win32Oberflaeche::holeLaufendesNachVorn(0));
  ASSERT_EQ(S::gepostet().size(), 1u);
  EXPECT_EQ(S::gepostet()[0].fenster, produkt);
  EXPECT_EQ(S::gepostet()[0].nachricht, 0x8006u);
  EXPECT_EQ(S::vordergrundErlaubt(), std::vector<unsigned long>{pid});

  // The window is still there, so the false below comes from the failed post alone.
  S::scheitere("PostMessageW", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Win32Oberflaeche::holeLaufendesNachVorn(1));
}

TEST_F(Oberflaeche, FindsNothingWithoutAProductWindow) {
  S::registriereFenster("TrelvaniEinrichtung", {}, static_cast<unsigned long>(::getpid()));
  EXPECT_FALSE(Win32Oberflaeche::holeLaufendesNachVorn(2));
  EXPECT_TRUE(S::gepostet().empty());
}

TEST_F(Oberflaeche, OtherSessionMessageInTheUsersLanguage) {
  // Both variables take precedence over LANG and would hide the value set below.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "de_AT.UTF-8", 1);
  EXPECT_EQ(Win32Oberflaeche::systemsprache(), TrelvaniWindowsOberflaeche::Sprache::de);
  Win32Oberflaeche::meldeAndereSitzung(TrelvaniWindowsOberflaeche::Texte{Win32Oberflaeche::systemsprache()});
  setenv("LANG", "C", 1);
  EXPECT_EQ(Win32Oberflaeche::systemsprache(), TrelvaniWindowsOberflaeche::Sprache::en);
  ASSERT_EQ(S::meldungen().size(), 1u);
  EXPECT_EQ(S::meldungen()[0].titel, "Trelvani");
  EXPECT_EQ(S::meldungen()[0].text.rfind("Trelvani läuft auf diesem PC schon unter einem anderen Konto.", 0), 0u);
  EXPECT_EQ(S::meldungen()[0].art, 0x10040u);
}
