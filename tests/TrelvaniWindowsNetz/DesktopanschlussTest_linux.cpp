// The desktop bridge over the simulated machine's desktop watch and a
// recording steering: what it logs for each report and event, when it hands
// the focus back, and what happens when the watch cannot start.
#include "TrelvaniWindowsNetz/Prozess/Desktopanschluss.h"

#include <Win32.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace Protokoll = TrelvaniLeitung::Protokoll;
namespace E = TrelvaniWindowsEingabe;
using TrelvaniWindowsNetz::Desktopanschluss;
using M = TrelvaniWindowsRegeln::Desktopmeldung;
using G = TrelvaniWindowsRegeln::Abschirmgrund;
namespace Steuerung = Win32Ersatz::Steuerung;
using namespace std::chrono_literals;

// One object plays both parts the latch talks to: the sink for host input and the steering. Tests
// set `unten` and `scheitert` to shape what the latch meets, and read `gespielt` to learn whether
// input got past it.
class Steuerung_ : public TrelvaniFuehrung::EingabeSenke, public E::Riegelfuehrung {
 public:
  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt>) override {
    // A throw here stands for a grant the device refuses. The latch has to catch it and log the
    // focus as deferred.
    if (scheitert) throw std::runtime_error("SendInput");
    return {};
  }
  bool spiele(const TrelvaniFuehrung::Eingabe&, std::uint64_t) override {
    // Input the latch withholds never gets here, so an unchanged count proves the drop.
    ++gespielt;
    return true;
  }
  void fokusVerloren(const std::string&) override {}
  TrelvaniFuehrung::Punkt position() const override { return {}; }
  bool etwasUnten() const override { return unten; }
  void allesLoslassenUndMerken() override {}
  std::int64_t begleicheSchuld() override { return 0; }
  bool unten = false, scheitert = false;
  int gespielt = 0;
};

// Builds the bridge over a real latch and the recording steering, but leaves starting to each
// test, so callbacks, time limits and injected failures can be in place first.
class Anschluss : public testing::Test {
 protected:
  void SetUp() override {
    // The same object goes in twice, so both roles share one set of flags and counters.
    anschluss = Desktopanschluss::make(treiber.queue, std::make_shared<E::Desktopriegel>(steuerung, steuerung));
  }
  void TearDown() override {
    // Stopped while the queue and the machine folder still exist. Tests that have already stopped
    // the bridge pass through here again, so a repeated stop must do no harm.
    anschluss->stoppe();
    Steuerung::keineFehler();
  }

  template <typename F>
  bool bis(F bedingung) {
    // Runs the main queue between checks, since the bridge does part of its work there. The
    // condition is evaluated repeatedly and may itself drain the log, as the hanging-thread test
    // does.
    return TestSupport::bisBedient([this] { treiber.runUntilIdle(); }, bedingung);
  }
  // Takes the events out of the recorder, so two calls never return the same event. `zeilen`
  // drains too, while `gesehen` only looks.
  std::vector<TestSupport::Protokollrekorder::Eintrag> nimm() { return protokoll_.entnimm(); }
  // The events of one kind, as "name key=value ..." for the given keys.
  std::vector<std::string> zeilen(const std::vector<std::string>& schluessel) {
    // Keys appear in the order asked for, and a missing one is left out. An event with none of
    // them still yields its bare name, so comparing the whole list also proves that nothing else
    // was logged.
    std::vector<std::string> aus;
    for (const auto& [name, felder] : nimm()) {
      std::string z = name;
      for (const auto& k : schluessel) {
        if (felder.count(k)) z += " " + k + "=" + felder.at(k);
      }
      aus.push_back(z);
    }
    return aus;
  }
  void starte() {
    anschluss->starte();
    // Both conditions are needed: no reason to shield remains, and the first foreground report has
    // arrived. Draining afterwards makes the test's own first event the first in the log.
    ASSERT_TRUE(bis([&] { return anschluss->riegel()->waechter().gruende.empty() && gesehen("foreground"); }));
    nimm();
  }
  bool gesehen(const std::string& was) {
    for (const auto& [n, f] : protokoll_.alle()) {
      if (n == "desk.state" && f.at("what") == was) return true;
    }
    return false;
  }

  // Declaration order matters: the folder must exist before the environment variable takes its
  // path, and both before the bridge is made.
  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<Steuerung_> steuerung = std::make_shared<Steuerung_>();
  std::shared_ptr<Desktopanschluss> anschluss;

 private:
  TestSupport::Protokollrekorder protokoll_{TestSupport::Protokollrekorder::prozessprotokoll};
};

// The order here fixes the order inside the expected strings, for example "desk.watch state=up
// session=1".
const std::vector<std::string> schluessel{"what", "state", "why", "result", "at", "ok", "open", "session", "desktop"};

TEST_F(Anschluss, SperreGibtDenFokusZurueckUndEntsperrenGibtFrei) {
  std::vector<G> abgegeben;
  int anlaesse = 0;
  // The returned word ends up as `result` in the desk.yield line.
  anschluss->gibAb = [&](G g) {
    abgegeben.push_back(g);
    return std::string("yielded");
  };
  anschluss->neuerAnlass = [&] { ++anlaesse; };
  anschluss->starte();
  ASSERT_TRUE(bis([&] { return gesehen("foreground"); }));
  const auto start = zeilen(schluessel);
  EXPECT_EQ(start.front(), "desk.watch state=up session=1");
  EXPECT_EQ(start.at(1), "desk.state what=desktop desktop=Default");

  anschluss->riegel()->fokusErhalten(std::nullopt);
  // Something is held down when the lock comes, so the release at the shield has a cause.
  steuerung->unten = true;
  Steuerung::sperreSitzung();
  ASSERT_TRUE(bis([&] { return !abgegeben.empty(); }));
  // Gives a desktop report that follows the lock time to arrive. The result goes unchecked because
  // no comparison below needs that event.
  bis([&] { return gesehen("desktop"); });
  const auto sperre = zeilen({"what", "state", "why", "result", "at", "ok"});
  ASSERT_GE(sperre.size(), 5u);
  // The order is the rule here: what is held is released before the shield is reported on, and the
  // notice follows. Later lines are searched instead, as a desktop report may fall among them.
  EXPECT_EQ(std::vector<std::string>(sperre.begin(), sperre.begin() + 4),
            (std::vector<std::string>{"desk.state what=lock", "desk.release at=shield ok=1", "desk.shield state=on why=locked",
                                      "desk.notice state=show why=locked"}));
  // The hand-back runs on a later turn of the main queue.
  EXPECT_NE(std::find(sperre.begin() + 4, sperre.end(), "desk.yield why=locked result=yielded"), sperre.end());
  EXPECT_EQ(abgegeben, std::vector<G>{G::sitzungGesperrt});
  // Counted from before the start, so start and lock together give exactly one call.
  EXPECT_EQ(anlaesse, 1);

  // Host input while locked is dropped and counted.
  EXPECT_TRUE(anschluss->riegel()->spiele(TrelvaniFuehrung::Eingabe::Bewegung{1, 1}, 0));
  // The latch answered true although it withheld the move, so the return value cannot tell a
  // dropped input from a played one.
  EXPECT_EQ(steuerung->gespielt, 0);
  EXPECT_EQ(anschluss->verworfen(), 1);
  EXPECT_TRUE(anschluss->abgeschirmt());

  Steuerung::entsperreSitzung();
  ASSERT_TRUE(bis([&] { return !anschluss->abgeschirmt(); }));
  const auto frei = zeilen({"what", "state", "why", "at", "ok", "open"});
  EXPECT_NE(std::find(frei.begin(), frei.end(), "desk.release at=return ok=1 open=0"), frei.end());
  EXPECT_NE(std::find(frei.begin(), frei.end(), "desk.shield state=off why=-"), frei.end());
  EXPECT_NE(std::find(frei.begin(), frei.end(), "desk.notice state=hide why=-"), frei.end());

  anschluss->stoppe();
  anschluss->stoppe();
  // The second stop adds no line, and dropped=1 is the one move withheld during the lock.
  EXPECT_EQ(zeilen({"state", "dropped"}), std::vector<std::string>{"desk.watch state=down dropped=1"});
}

TEST_F(Anschluss, JederFremdeDesktopSchirmtAb) {
  starte();
  struct Fall {
    std::function<void()> schalte;
    std::string wort;
  };
  // The last case uses a name with no word of its own, which falls to "other-desktop".
  const std::vector<Fall> faelle{{[] { Steuerung::setzeEingabedesktop("Winlogon"); }, "secure-desktop"},
                                 {[] { Steuerung::eingabedesktopUnlesbar(true); }, "unreadable"},
                                 {[] { Steuerung::setzeEingabedesktop("Screen-saver"); }, "screensaver"},
                                 {[] { Steuerung::setzeEingabedesktop("Anderer"); }, "other-desktop"}};
  for (const auto& f : faelle) {
    f.schalte();
    ASSERT_TRUE(bis([&] { return anschluss->abgeschirmt(); })) << f.wort;
    const auto z = zeilen({"state", "why"});
    EXPECT_NE(std::find(z.begin(), z.end(), "desk.shield state=on why=" + f.wort), z.end()) << f.wort;
    // Both settings are restored whichever one the case changed. The shield must be off again
    // before the next case, or its wait would succeed at once on the old state.
    Steuerung::eingabedesktopUnlesbar(false);
    Steuerung::setzeEingabedesktop("Default");
    ASSERT_TRUE(bis([&] { return !anschluss->abgeschirmt(); })) << f.wort;
    nimm();
  }
}

TEST_F(Anschluss, UnlesbarerDesktopWirdMitFehlercodeProtokolliert) {
  starte();
  Steuerung::eingabedesktopUnlesbar(true);
  ASSERT_TRUE(bis([&] { return anschluss->abgeschirmt(); }));
  const auto z = nimm();
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z[0].name, "desk.state");
  EXPECT_EQ(z[0].felder.at("desktop"), "-");
  // Windows error 5, access denied, is logged beside the "-" that replaces the name.
  EXPECT_EQ(z[0].felder.at("desktopErr"), "5");
}

TEST_F(Anschluss, ErhoehtesFensterZeigtNurDenHinweis) {
  const auto hoch = Steuerung::registriereFenster("Verwaltung", {}, 1);
  Steuerung::setzeProzessrechte(1, 0x3000);
  starte();
  anschluss->riegel()->fokusErhalten(std::nullopt);
  Steuerung::setzeVordergrundfenster(hoch);
  ASSERT_TRUE(bis([&] { return anschluss->riegel()->waechter().erhoehtHinweisSteht; }));
  // The exact list shows that neither a shield nor a hand-back came with the notice.
  EXPECT_EQ(zeilen({"what", "state", "why"}),
            (std::vector<std::string>{"desk.state what=foreground", "desk.notice state=show why=elevated-window"}));
  EXPECT_FALSE(anschluss->abgeschirmt());
  EXPECT_TRUE(anschluss->riegel()->spiele(TrelvaniFuehrung::Eingabe::Bewegung{1, 1}, 0));
  EXPECT_EQ(steuerung->gespielt, 1);
}

TEST_F(Anschluss, AbgabeNachEndeDerAbschirmungUnterbleibt) {
  int abgaben = 0;
  anschluss->gibAb = [&](G) {
    ++abgaben;
    return std::string("yielded");
  };
  anschluss->riegel()->fokusErhalten(std::nullopt);
  // Reports are fed in directly, without a watch. The lock queues the hand-back, and the unlock
  // arrives before the queue runs, so the queued step finds the shield gone and logs skipped-free
  // without calling `gibAb`.
  anschluss->melde(M::sitzungGesperrt(), {});
  anschluss->melde(M::sitzungEntsperrt(), {});
  treiber.runUntilIdle();
  EXPECT_EQ(abgaben, 0);
  const auto z = zeilen({"what", "state", "why", "result"});
  EXPECT_NE(std::find(z.begin(), z.end(), "desk.yield why=locked result=skipped-free"), z.end());

  anschluss->gibAb = nullptr;
  anschluss->riegel()->fokusErhalten(std::nullopt);
  anschluss->melde(M::eingabedesktop("Anderer"), {});
  // No queue turn is needed: with no callback set, the bridge logs "unwired" at once.
  const auto ohne = zeilen({"why", "result"});
  EXPECT_NE(std::find(ohne.begin(), ohne.end(), "desk.yield why=other-desktop result=unwired"), ohne.end());
}

TEST_F(Anschluss, WacheStartetNichtUndDieEingabeBleibtGesperrt) {
  Steuerung::scheitere("SetWinEventHook", ERROR_ACCESS_DENIED);
  anschluss->starte();
  const auto z = zeilen({"state", "why", "err"});
  ASSERT_GE(z.size(), 2u);
  EXPECT_EQ(z[0], "desk.watch state=failed err=SetWinEventHook 3 fehler=5");
  // Without a watch the desktop counts as unreadable, so input stays shut out rather than passing
  // unchecked.
  EXPECT_EQ(z[1], "desk.shield state=on why=unreadable");
  EXPECT_FALSE(anschluss->wacheLaeuft());
  EXPECT_TRUE(anschluss->abgeschirmt());
  EXPECT_TRUE(anschluss->riegel()->spiele(TrelvaniFuehrung::Eingabe::Bewegung{1, 1}, 0));
  EXPECT_EQ(steuerung->gespielt, 0);
  anschluss->stoppe();
  // A watch that never came up gets no state=down line.
  EXPECT_TRUE(nimm().empty());
}

// A watch thread that hangs in its set-up: the start gives up on it off the
// main thread, the retries say that it still hangs, and once it ends the
// next retry starts a new watch (not "schon eine Desktopwache").
TEST_F(Anschluss, HaengenderWachfadenWirdBeendetUndDerNaechsteStartGelingt) {
  // Short limits, set before the start that uses them, keep the wait for the hung thread brief.
  anschluss->wachfristen = {100, 100};
  Steuerung::haenge("SetWinEventHook");
  anschluss->starte();
  ASSERT_TRUE(Steuerung::warteAufGehaltene("SetWinEventHook"));
  std::vector<std::string> z;
  const auto fehlschlaege = [&](std::size_t n) {
    // Each check drains the log, so failures are gathered in `z` across checks and `n` counts from
    // the test's beginning: 2 means one more after the first.
    return bis([&] {
      for (auto& zeile : zeilen({"state", "attempt", "err"})) {
        if (zeile.starts_with("desk.watch state=failed")) z.push_back(zeile);
      }
      return z.size() >= n;
    });
  };
  ASSERT_TRUE(fehlschlaege(1));
  EXPECT_EQ(z[0], "desk.watch state=failed err=Faden der Desktopwache meldet sich nicht fehler=258");
  EXPECT_TRUE(anschluss->abgeschirmt());
  EXPECT_FALSE(anschluss->wacheLaeuft());

  treiber.advance(1s);  // the first retry, while the thread still hangs
  ASSERT_TRUE(fehlschlaege(2));
  EXPECT_EQ(z[1], "desk.watch state=failed attempt=1 err=Faden der Desktopwache h\u00E4ngt noch");

  Steuerung::haenge("SetWinEventHook", false);
  // Each round moves the driver's clock 30 seconds, so the next retry falls due without the test
  // knowing its delay.
  ASSERT_TRUE(TestSupport::bisBedient([&] { treiber.advance(30s); }, [&] { return anschluss->wacheLaeuft(); }));
  for (const auto& zeile : zeilen({"state", "err"})) {
    EXPECT_EQ(zeile.find("schon eine Desktopwache"), std::string::npos) << zeile;
  }
  ASSERT_TRUE(bis([&] { return !anschluss->abgeschirmt(); }));
}

TEST_F(Anschluss, GescheiterteGewaehrungLaesstNeuLesen) {
  starte();
  steuerung->scheitert = true;
  anschluss->riegel()->fokusErhalten(std::nullopt);
  const auto z = zeilen({"state", "why"});
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z[0], "desk.focus state=deferred why=device-error");
  steuerung->scheitert = false;
  // The next input makes the latch try the deferred grant again, which now succeeds and is logged
  // as applied.
  anschluss->riegel()->spiele(TrelvaniFuehrung::Eingabe::Bewegung{1, 1}, 0);
  EXPECT_EQ(zeilen({"state"}), std::vector<std::string>{"desk.focus state=applied"});
}

// Pins the words that appear as `why` in the log. No fixture is needed, as the lookup is static.
TEST(DesktopanschlussNamen, Woerter) {
  const std::vector<std::pair<G, std::string>> woerter{
      {G::sitzungGesperrt, "locked"}, {G::sichererDesktop, "secure-desktop"}, {G::bildschirmschoner, "screensaver"},
      {G::fremderDesktop, "other-desktop"}, {G::nichtLesbar, "unreadable"}, {G::erhoehtesFenster, "elevated-window"}};
  for (const auto& [g, w] : woerter) EXPECT_EQ(Desktopanschluss::name(g), w);
}

}  // namespace
