// Single instance, computer name and time zone over the stand-in.
#include <gtest/gtest.h>

#include <Win32.h>

#include <cstdlib>
#include <ctime>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniWindowsNetz/Start/Einzelstart.h"
#include "TrelvaniWindowsNetz/Start/Systemname.h"
#include "TrelvaniWindowsNetz/Start/Systemzeitzone.h"
#include "Win32Ersatz/Steuerung.h"

using TrelvaniWindowsNetz::Einzelstart;
using Lage = Einzelstart::Lage;
namespace S = Win32Ersatz::Steuerung;

class Startdienste : public testing::Test {
 protected:
  void TearDown() override {
    S::keineFehler();
    S::setzeSitzung(1);
  }
  // OpenMutexW never creates a name, so asking does not change the answer. The handle is closed at
  // once because an open one would keep the mutex alive.
  static bool besteht(const wchar_t* name) {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (h == nullptr) return false;
    CloseHandle(h);
    return true;
  }
  // Must stay declared before ersatz, whose initialiser takes this folder's path.
  TestSupport::TempDir maschine;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.path()};
};

TEST_F(Startdienste, SingleInstanceBySession) {
  // An uncreatable name counts as absent and does not stop the start.
  S::scheitere("CreateMutexW", ERROR_ACCESS_DENIED, 2);
  EXPECT_EQ(Einzelstart::sichere(), Lage::frei);
  EXPECT_FALSE(besteht(Einzelstart::global));

  // The planned failures are used up by the first call, so this one creates both names and holds
  // them for the checks below.
  EXPECT_EQ(Einzelstart::sichere(), Lage::frei);
  EXPECT_TRUE(besteht(Einzelstart::global));
  EXPECT_TRUE(besteht(Einzelstart::lokal));
  // A second start leaves the first one's names alone, again and again.
  EXPECT_EQ(Einzelstart::sichere(), Lage::gleicheSitzung);
  EXPECT_EQ(Einzelstart::sichere(), Lage::gleicheSitzung);
  EXPECT_TRUE(besteht(Einzelstart::lokal));

  // A local name is visible only in its own session, a global one in all. From session 2 only the
  // global name is found, which is how the two refusals are told apart.
  S::setzeSitzung(2);
  EXPECT_FALSE(besteht(Einzelstart::lokal));
  EXPECT_EQ(Einzelstart::sichere(), Lage::andereSitzung);
  EXPECT_FALSE(besteht(Einzelstart::lokal));  // the second start closed its own handles

  EXPECT_EQ(Einzelstart::text(Lage::gleicheSitzung), "same-session");
  EXPECT_EQ(Einzelstart::text(Lage::andereSitzung), "other-session");
}

TEST_F(Startdienste, RestartAfterUpdateOnly) {
  EXPECT_TRUE(Einzelstart::meldeNeustartNachUpdate("--autostart --produkt"));
  const auto eintrag = S::neustartEintrag();
  // Stops the test when nothing was registered, since the next lines dereference the optional.
  ASSERT_TRUE(eintrag);
  EXPECT_EQ(eintrag->first, L"--autostart --produkt");
  EXPECT_EQ(eintrag->second, 11u);
}

TEST_F(Startdienste, ComputerName) {
  namespace N = TrelvaniWindowsNetz::Systemname;
  S::setzeComputername("Buero-PC.example.org");
  // The reported name ends at the first dot, so Buero-PC.example.org becomes Buero-PC, while
  // dnsHostname keeps the whole.
  EXPECT_EQ(N::lies(), (TrelvaniWindowsRegeln::Rechnername::Meldename{"Buero-PC",
                                                                     TrelvaniWindowsRegeln::Rechnername::Quelle::dns}));
  EXPECT_EQ(N::dnsHostname(), "Buero-PC.example.org");
  S::scheitere("GetComputerNameExW", ERROR_ACCESS_DENIED, 1);  // the DNS name is not available
  EXPECT_EQ(N::lies().quelle, TrelvaniWindowsRegeln::Rechnername::Quelle::netbios);
  EXPECT_EQ(N::lies().name, "Buero-PC");
  // With neither source available a fixed name is reported, so the name is not empty.
  S::scheitere("GetComputerNameExW", ERROR_ACCESS_DENIED, 4);
  EXPECT_EQ(N::lies().name, "windows-pc");
}

TEST_F(Startdienste, TimeZoneOffsetFollowsDaylightSaving) {
  // The value is copied because setenv may invalidate this pointer. Afterwards the pointer only
  // tells whether TZ was set, which keeps an unset variable apart from an empty one.
  const char* vorher = std::getenv("TZ");
  const std::string gesichert = vorher ? vorher : "";
  // POSIX counts west as positive, so CET-1 lies one hour east of UTC: 3600 in winter, 7200 in
  // summer.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  using namespace std::chrono;
  const system_clock::time_point winter{seconds{1797530730}};  // 17 December 2026
  const system_clock::time_point sommer{seconds{1782000000}};  // 21 June 2026
  EXPECT_EQ(TrelvaniWindowsNetz::Systemzeitzone::versatz(winter), 3600);
  EXPECT_EQ(TrelvaniWindowsNetz::Systemzeitzone::versatz(sommer), 7200);
  if (vorher) {
    setenv("TZ", gesichert.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
