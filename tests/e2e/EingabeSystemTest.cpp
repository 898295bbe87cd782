// The built client in the injecting input mode on the stand-in, against the
// built host simulator: two monitors of different DPI and the German layout
// for every process of the test's machine folder, the client's input read
// back from there after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "SystemLauf.h"
#include "TestSupport/Programmlauf.h"
#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TestSupport::feld;
using TestSupport::letzteZeile;
using TestSupport::Programmlauf;
using namespace std::chrono_literals;
namespace S = Win32Ersatz::Steuerung;

class EingabeSystem : public SystemLauf {
 protected:
  void SetUp() override {
    S::legeMaschineFest({{0, 0, 2560, 1440, 144, true}, {2560, 0, 1920, 1080, 96, false}}, "00000407", true);
  }


};

TEST_F(EingabeSystem, FocusRoundsInjectOnTheRightMonitorsAndReleaseEverything) {
  auto c = client();
  const auto start = letzteZeile(c->fehler(), "app.start");
  EXPECT_EQ(feld(start, "sink"), "sendinput") << start;
  EXPECT_EQ(feld(start, "displays"), "2");
  EXPECT_EQ(feld(start, "layout"), "win:00000407");
  EXPECT_EQ(feld(start, "hooks"), "1");
  gekoppelt(*c);

  auto lauf = probe({"--lauf=12", "--wechsel=3"});
  EXPECT_EQ(lauf->warte(120s), 0) << lauf->fehler();
  const auto summe = letzteZeile(lauf->fehler(), "probe.summary");
  EXPECT_EQ(feld(summe, "result"), "ok") << summe << c->fehler();
  EXPECT_EQ(feld(summe, "switchOk"), "3") << summe;

  const auto stand = S::eingabestandAusOrdner();
  ASSERT_TRUE(stand) << c->fehler();
  ASSERT_FALSE(stand->saetze.empty());
  // Every record carries our marker; pointer moves are absolute over the virtual desktop.
  for (const auto& s : stand->saetze) {
    EXPECT_EQ(s.zusatz, TrelvaniWindowsRegeln::Ereignisrichter::standardMarke);
    if (s.art == 0 && (s.flags & 0x1)) {
      EXPECT_EQ(s.flags, 0xC001u);
    }
  }
  // The cursor is on one of the two monitors.
  EXPECT_TRUE(stand->x >= 0 && stand->x < 4480 && stand->y >= 0 && stand->y < (stand->x < 2560 ? 1440 : 1080))
      << stand->x << "," << stand->y;
  // The host's key 0 is scan 0x1E, an "a" under the German layout.
  EXPECT_NE(stand->getippt.find('a'), std::string::npos) << stand->getippt;
  // Focus loss and the end of the connection left nothing held.
  EXPECT_TRUE(stand->unten.empty()) << stand->unten.size();
}

TEST_F(EingabeSystem, GermanLayoutTypesWhatItsKeysCarry) {
  auto c = client();
  gekoppelt(*c);
  const std::string befehle = pfad("probe-befehle.txt");
  auto halten = probe({"--halten=20", "--befehle=" + befehle});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  std::ofstream(befehle, std::ios::app) << "fokus-ruhig\n";
  ASSERT_TRUE(halten->zeigt("focus.acquired ", 10s)) << halten->fehler();
  // Mac keys Y (0x10) and Z (0x06) sit where the German layout has Z and Y.
  std::ofstream(befehle, std::ios::app) << "taste 16\ntaste 6\n";
  for (int i = 0; i < 100; ++i) {
    const auto stand = S::eingabestandAusOrdner();
    if (stand && stand->getippt.find("zy") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
  const auto stand = S::eingabestandAusOrdner();
  ASSERT_TRUE(stand);
  EXPECT_NE(stand->getippt.find("zy"), std::string::npos) << stand->getippt << "\n" << c->fehler() << halten->fehler();
  EXPECT_TRUE(stand->unten.empty());
}

TEST_F(EingabeSystem, LocalMouseThroughTheHooksHandsTheFocusBack) {
  auto c = client();
  gekoppelt(*c);
  const std::string befehle = pfad("probe-befehle.txt");
  auto halten = probe({"--halten=30", "--befehle=" + befehle});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  std::ofstream(befehle, std::ios::app) << "fokus-ruhig\n";
  ASSERT_TRUE(halten->zeigt("focus.acquired ", 10s)) << halten->fehler();
  // The local user moves the mouse while the host scrolls.
  S::lokaleMausImOrdner(40, 0);
  std::ofstream(befehle, std::ios::app) << "rollen 120 40 50\n";
  EXPECT_TRUE(c->zeigt("local.input ", 15s)) << c->fehler();
  EXPECT_TRUE(c->zeigt("yield.tx ", 10s)) << c->fehler();
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
  EXPECT_TRUE(S::eingabestandAusOrdner()->unten.empty());
}

TEST_F(EingabeSystem, ReleasesRefusedOnALockedDesktopAreRetriedUntilTheyGoIn) {
  auto c = client();
  gekoppelt(*c);
  const std::string befehle = pfad("probe-befehle.txt");
  auto halten = probe({"--halten=30", "--befehle=" + befehle});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  // The host takes the focus over and holds Shift, a key and the left button.
  std::ofstream(befehle, std::ios::app) << "fokus\n";
  ASSERT_TRUE(halten->zeigt("probe.hold ", 10s)) << halten->fehler();
  ASSERT_TRUE(bald([] {
    const auto s = S::eingabestandAusOrdner();
    return s && s->unten.size() >= 3;
  })) << c->fehler();
  // The desktop locks; then the host takes the focus back: every release is refused and owed.
  S::setzeEingabedesktop("Winlogon");
  std::ofstream(befehle, std::ios::app) << "zurueck\n";
  ASSERT_TRUE(c->zeigt(" state=debt", 10s)) << c->fehler();
  EXPECT_FALSE(S::eingabestandAusOrdner()->unten.empty());
  // Unlocked: a retry of the series delivers them.
  S::setzeEingabedesktop("Default");
  EXPECT_TRUE(c->zeigt("open=0 state=settled", 15s)) << c->fehler();
  EXPECT_TRUE(S::eingabestandAusOrdner()->unten.empty());
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
}

}  // namespace
