// The desktop and session watch on the simulated machine: the reports at
// start, at foreground changes, at lock and unlock and for an unreadable
// desktop, and its start and stop rules.
#include "TrelvaniWindowsEingabe/Desktop/Win32Desktopwache.h"

#include <Win32.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TrelvaniWindowsEingabe::Win32Desktopwache;
using M = TrelvaniWindowsRegeln::Desktopmeldung;
namespace Steuerung = Win32Ersatz::Steuerung;
using namespace std::chrono_literals;

// The watch is made by starte() and not in a SetUp, so that a test can first arrange windows,
// process rights and failures. Reports arrive on the watch's thread and collect under schloss
// until nimm() takes them. TearDown stops the watch before the members its callbacks capture are
// destroyed; a test that has stopped it already does no harm, since a repeated stop also returns
// true.
class Desktopwache : public testing::Test {
 protected:
  void TearDown() override {
    if (wache) {
      EXPECT_TRUE(wache->stoppe());
    }
    Steuerung::keineFehler();
  }

  void starte() {
    wache = Win32Desktopwache::make([this](const M& m, const Win32Desktopwache::Lage& l) {
      std::lock_guard<std::mutex> sperre(schloss);
      meldungen.emplace_back(m, l);
    });
    // Set before the start, because from then on the watch's thread may call it.
    wache->beiSchliessen = [this] { ++geschlossen; };
    wache->starte();
  }

  // Waits until `n` reports have arrived, then takes them.
  std::vector<std::pair<M, Win32Desktopwache::Lage>> nimm(std::size_t n) {
    // The count is a minimum: reports that arrive during the pause below are taken as well, so
    // callers compare the size. With 0 the condition holds at once, and the pause alone gives an
    // unwanted report the time to show up.
    TestSupport::bisWahr(
        [&] {
          std::lock_guard<std::mutex> sperre(schloss);
          return meldungen.size() >= n;
        },
        10s);
    std::this_thread::sleep_for(30ms);  // nothing more may follow
    std::lock_guard<std::mutex> sperre(schloss);
    std::vector<std::pair<M, Win32Desktopwache::Lage>> alt;
    alt.swap(meldungen);
    return alt;
  }
  std::vector<M> nurMeldungen(std::size_t n) {
    std::vector<M> m;
    for (const auto& [meldung, lage] : nimm(n)) m.push_back(meldung);
    return m;
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};
  std::shared_ptr<Win32Desktopwache> wache;
  std::mutex schloss;
  std::vector<std::pair<M, Win32Desktopwache::Lage>> meldungen;
  std::atomic<int> geschlossen{0};
};

TEST_F(Desktopwache, StartMeldetDesktopUndVordergrund) {
  starte();
  const auto m = nimm(2);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].first, M::eingabedesktop("Default"));
  EXPECT_EQ(m[1].first, M::vordergrund(false));
  // Both reports come even though no window is in the foreground: "fg" is then 0 and its level
  // "-". Levels are written in hexadecimal without a prefix, so 0x2000 reads "2000".
  EXPECT_EQ(m[0].second.felder(), (std::map<std::string, std::string>{{"desktop", "Default"},
                                                                      {"desktopErr", "0"},
                                                                      {"il", "2000"},
                                                                      {"uiAccess", "0"},
                                                                      {"fg", "0"},
                                                                      {"fgIl", "-"},
                                                                      {"fgErr", "0"},
                                                                      {"elevated", "0"}}));
  EXPECT_TRUE(wache->sitzungAngemeldet());
}

TEST_F(Desktopwache, VordergrundMeldetNurEinenWechselDerErhoehung) {
  // The normal window belongs to the test's own process, the other one to process 1, whose level
  // is raised to 0x3000 before the watch starts.
  const auto normal = Steuerung::registriereFenster("Editor", {}, static_cast<unsigned long>(::getpid()));
  const auto hoch = Steuerung::registriereFenster("Verwaltung", {}, 1);
  Steuerung::setzeProzessrechte(1, 0x3000);
  starte();
  nimm(2);
  Steuerung::setzeVordergrundfenster(normal);
  // The start has already reported a foreground that is not elevated, so a normal window changes
  // nothing and stays silent.
  EXPECT_EQ(nurMeldungen(0), std::vector<M>{});
  Steuerung::setzeVordergrundfenster(hoch);
  const auto m = nimm(1);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].first, M::vordergrund(true));
  EXPECT_EQ(m[0].second.felder().at("fgIl"), "3000");
  EXPECT_EQ(m[0].second.felder().at("elevated"), "1");
  Steuerung::setzeVordergrundfenster(normal);
  EXPECT_EQ(nurMeldungen(1), std::vector<M>{M::vordergrund(false)});
  // A foreground process that cannot be opened counts as elevated.
  const auto zu = Steuerung::registriereFenster("Geschuetzt", {}, 1);
  // The level 0x2000 alone would not count as elevated, so the verdict below comes from the
  // refused access, whose code is kept in the state.
  Steuerung::setzeProzessrechte(1, 0x2000, false, true);
  Steuerung::setzeVordergrundfenster(zu);
  const auto z = nimm(1);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].first, M::vordergrund(true));
  EXPECT_EQ(z[0].second.vordergrundCode, DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(Desktopwache, SperreUndEntsperre) {
  starte();
  nimm(2);
  // The session report comes first; the re-read and the desktop switch's
  // forced read may both report the new desktop.
  const auto pruefe = [this](const M& sitzung, const char* desktop) {
    const auto m = nurMeldungen(3);
    // Three reports are awaited but two are enough, since the second one about the desktop may be
    // missing. The session report has to be the first, and whatever follows has to name the same
    // desktop.
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m.front(), sitzung);
    for (std::size_t i = 1; i < m.size(); ++i) EXPECT_EQ(m[i], M::eingabedesktop(desktop)) << i;
  };
  Steuerung::sperreSitzung();
  pruefe(M::sitzungGesperrt(), "Winlogon");
  Steuerung::entsperreSitzung();
  pruefe(M::sitzungEntsperrt(), "Default");
}

TEST_F(Desktopwache, UnlesbarerDesktopWirdEinmalGemeldet) {
  starte();
  nimm(2);
  Steuerung::eingabedesktopUnlesbar(true);
  const auto m = nimm(1);
  ASSERT_EQ(m.size(), 1u);
  // An unreadable desktop is reported without a name, and the state carries the error code that
  // explains it.
  EXPECT_EQ(m[0].first, M::eingabedesktop(std::nullopt));
  EXPECT_EQ(m[0].second.desktopCode, DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(m[0].second.felder().at("desktop"), "-");
  // Reading again with the same outcome reports nothing unless forced.
  wache->liesNeu();
  // The new reading is compared with the last one reported: unreadable again is no news, while the
  // return of "Default" below is a change.
  EXPECT_EQ(nurMeldungen(0), std::vector<M>{});
  Steuerung::eingabedesktopUnlesbar(false);
  EXPECT_EQ(nurMeldungen(1), std::vector<M>{M::eingabedesktop("Default")});
}

TEST_F(Desktopwache, SchliessenVonAussenWirdGemeldetUndDieWacheLaeuftWeiter) {
  starte();
  nimm(2);
  // The post has to find exactly one window of this class, here and again at the end, which shows
  // that closing did not destroy it.
  EXPECT_EQ(Steuerung::posteAnKlasse("TrelvaniDesktopwache", WM_CLOSE), 1);
  TestSupport::bisWahr([this] { return geschlossen != 0; }, 10s);
  EXPECT_EQ(geschlossen, 1);
  // The window is still there and the watch still reads.
  Steuerung::eingabedesktopUnlesbar(true);
  // A change made after the close request still arrives, so the thread and its hooks are at work
  // as before.
  EXPECT_EQ(nurMeldungen(1), std::vector<M>{M::eingabedesktop(std::nullopt)});
  EXPECT_EQ(Steuerung::posteAnKlasse("TrelvaniDesktopwache", WM_CLOSE), 1);
}

TEST_F(Desktopwache, StartUndStopp) {
  auto nie = Win32Desktopwache::make([](const M&, const Win32Desktopwache::Lage&) {});
  // Stopping a watch that was never started succeeds at once.
  EXPECT_TRUE(nie->stoppe());
  nie->liesNeu();  // no thread: nothing happens

  starte();
  wache->starte();  // running: nothing happens
  // A second watch is refused while the first one runs. The code is 0 because the refusal is the
  // watch's own rule and not a failed Windows call.
  auto zweite = Win32Desktopwache::make([](const M&, const Win32Desktopwache::Lage&) {});
  try {
    zweite->starte();
    ADD_FAILURE() << "zweite Wache gestartet";
  } catch (const Win32Desktopwache::Startfehler& f) {
    EXPECT_EQ(f, Win32Desktopwache::Startfehler("schon eine Desktopwache", 0));
  }
  EXPECT_TRUE(wache->stoppe());
  // Stopping twice is allowed, and TearDown adds a third stop.
  EXPECT_TRUE(wache->stoppe());
  EXPECT_STREQ(Win32Desktopwache::Startfehler("CreateThread", ERROR_NOT_ENOUGH_MEMORY).what(), "CreateThread fehler=8");
}

TEST_F(Desktopwache, StartfehlerRaeumtAuf) {
  // The 2 lets two calls succeed first, so the third hook fails and the step is named
  // "SetWinEventHook 3". By then two hooks are in place and have to be removed again.
  Steuerung::scheitere("SetWinEventHook", ERROR_NOT_ENOUGH_MEMORY, 2);
  auto w = Win32Desktopwache::make([](const M&, const Win32Desktopwache::Lage&) {});
  try {
    w->starte();
    ADD_FAILURE() << "gestartet";
  } catch (const Win32Desktopwache::Startfehler& f) {
    EXPECT_EQ(f, Win32Desktopwache::Startfehler("SetWinEventHook 3", ERROR_NOT_ENOUGH_MEMORY));
  }
  // Nothing stays active: the next watch starts, here without session reports.
  Steuerung::scheitere("WTSRegisterSessionNotification", ERROR_ACCESS_DENIED);
  // A refused session registration does not end the start: the watch runs, says so through
  // sitzungAngemeldet(), and still sends its two first reports.
  starte();
  EXPECT_FALSE(wache->sitzungAngemeldet());
  EXPECT_EQ(nimm(2).size(), 2u);
}

// Builds one state step by step, so each check depends on the fields set before it. A window of
// unknown level counts as elevated, 0x2000 does not and 0x4000 does, until uiAccess is set, which
// lifts the verdict for the same window.
TEST(DesktopwacheLage, ErhoehtFolgtDerRegel) {
  Win32Desktopwache::Lage l;
  EXPECT_FALSE(l.erhoeht());  // no window
  l.hatFenster = true;
  EXPECT_TRUE(l.erhoeht());  // unknown level
  l.vordergrundStufe = 0x2000;
  EXPECT_FALSE(l.erhoeht());
  l.vordergrundStufe = 0x4000;
  EXPECT_EQ(l.felder().at("fgIl"), "4000");
  EXPECT_TRUE(l.erhoeht());
  l.uiAccess = true;
  EXPECT_FALSE(l.erhoeht());
}

}  // namespace
