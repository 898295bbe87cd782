// The clipboard watch on the simulated clipboard: the size limit, content
// that carries the own marker, and write orders that overtake each other.
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablagewache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TrelvaniWindowsEingabe::Win32Ablagewache;
using Lage = Win32Ablagewache::Lage;
namespace Steuerung = Win32Ersatz::Steuerung;
using namespace std::chrono_literals;

// The watch reports on its own thread, and schloss guards what that thread shares with the test
// through lagen and anhalten. The environment entry exists before SetUp starts the watch, and
// TearDown stops the watch while the members its callbacks use are still alive.
class Ablagewache : public testing::Test {
 protected:
  void SetUp() override {
    wache = Win32Ablagewache::make(262144, [this](Lage l) {
      std::unique_lock<std::mutex> sperre(schloss);
      lagen.push_back(std::move(l));
      wach.notify_all();
      // While anhalten is set, this holds the watch's thread inside its report. Waiting releases
      // the lock, so the test can still take the report meanwhile.
      wach.wait(sperre, [this] { return !anhalten; });
    });
    wache->beiSchliessen = [this] { ++geschlossen; };
    wache->starte();
  }
  void TearDown() override { EXPECT_TRUE(wache->stoppe()); }

  std::optional<Lage> naechste() {
    std::unique_lock<std::mutex> sperre(schloss);
    // The condition is checked under the lock before waiting, so a report that came earlier is not
    // missed.
    if (!wach.wait_for(sperre, 30s, [this] { return !lagen.empty(); })) return std::nullopt;
    auto l = lagen.front();
    lagen.erase(lagen.begin());
    return l;
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};
  std::shared_ptr<Win32Ablagewache> wache;
  std::mutex schloss;
  std::condition_variable wach;
  std::vector<Lage> lagen;
  bool anhalten = false;
  std::atomic<int> geschlossen{0};
};

TEST_F(Ablagewache, SchliessenVonAussenWirdGemeldetUndDieWacheLaeuftWeiter) {
  EXPECT_EQ(Steuerung::posteAnKlasse("TrelvaniAblagewache", WM_CLOSE), 1);
  TestSupport::bisWahr([this] { return geschlossen != 0; }, 10s);
  EXPECT_EQ(geschlossen, 1);
  // The window still listens.
  Steuerung::fremdeAblage("danach");
  EXPECT_EQ(naechste(), (Lage{Lage::Text{"danach"}}));
  // Windows' default answer to WM_CLOSE destroys the window; a second post that still finds one
  // receiver shows that this does not happen here.
  EXPECT_EQ(Steuerung::posteAnKlasse("TrelvaniAblagewache", WM_CLOSE), 1);
}

TEST_F(Ablagewache, GrenzeZaehltEinheiten) {
  // Exactly the limit given to make in SetUp passes as text; one more is refused with its full
  // count.
  Steuerung::fremdeAblage(std::string(262144, 'x'));
  EXPECT_EQ(naechste(), (Lage{Lage::Text{std::string(262144, 'x')}}));
  Steuerung::fremdeAblage(std::string(262145, 'x'));
  EXPECT_EQ(naechste(), (Lage{Lage::ZuGross{262145}}));
}

TEST_F(Ablagewache, InhaltMitEigenerMarkeKommtNichtZurueck) {
  Steuerung::fremdeAblage("von uns", {"Trelvani.Zwischenablage.Eigen"});
  // The counter has to move before new content is placed, or "fremd" could replace the marked
  // content before the watch has read it.
  TestSupport::bisWahr([this] { return wache->zaehler().eigenMarke != 0; }, 30s);
  Steuerung::fremdeAblage("fremd");
  EXPECT_EQ(naechste(), (Lage{Lage::Text{"fremd"}}));
  EXPECT_EQ(wache->zaehler().eigenMarke, 1);
  EXPECT_TRUE(lagen.empty());
}

TEST_F(Ablagewache, NurDerNeuesteAuftragWirdGeschrieben) {
  {
    std::lock_guard<std::mutex> sperre(schloss);
    anhalten = true;  // the watch's thread waits inside the next report
  }
  // This report blocks the watch's thread, so the three orders below pile up before any of them
  // can be carried out.
  Steuerung::fremdeAblage("halt");
  ASSERT_TRUE(naechste().has_value());
  std::mutex m;
  std::vector<std::string> ergebnisse;
  for (const char* text : {"eins", "zwei", "drei"}) {
    wache->schreibe(text, [&m, &ergebnisse](std::optional<Win32Ablagewache::Fehler> f) {
      std::lock_guard<std::mutex> sperre(m);
      ergebnisse.push_back(f ? f->what() : "ok");
    });
  }
  {
    std::lock_guard<std::mutex> sperre(schloss);
    anhalten = false;
  }
  // The held thread checks anhalten again only when woken, so clearing the flag needs this call.
  wach.notify_all();
  TestSupport::bisWahr(
      [&] {
        std::lock_guard<std::mutex> sperre(m);
        return ergebnisse.size() == 3;
      },
      30s);
  std::lock_guard<std::mutex> sperre(m);
  // Each order gets its answer, also those not carried out: the overtaken ones receive an error
  // with code 0, as no system call failed.
  EXPECT_EQ(ergebnisse, (std::vector<std::string>{"überholt fehler=0", "überholt fehler=0", "ok"}));
  EXPECT_EQ(Steuerung::ablagetext(), "drei");
  EXPECT_EQ(wache->zaehler().geschrieben, 1);
}

}  // namespace
