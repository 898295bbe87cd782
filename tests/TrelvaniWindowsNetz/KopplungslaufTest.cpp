/*
 * Drives a Kopplungslauf through its pairing window, its question and its answers, with a clock
 * moved by hand, a settable lock state and a queue that runs when the test says so. Lauf wires
 * these into the object under test, Anzeige keeps what the object tells its display, and the event
 * recorder keeps what it logs. A test opens the window, sends a request on behalf of a session and
 * answers through the kept callback or by a direct call. It then lets the queue run before reading
 * the session's answer, because answers do not arrive within the call itself.
 */
#include "TrelvaniWindowsNetz/Kopplung/Kopplungslauf.h"

#include <gtest/gtest.h>

#include <mutex>

#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniWindowsNetz/Kopplung/Sperrquelle.h"

using namespace TrelvaniWindowsNetz;
using TrelvaniEinrichtungRegeln::Sperrzustand;
namespace Protokoll = TrelvaniLeitung::Protokoll;

namespace {

// Records what the driver shows; answers through the kept callback.
struct Anzeige : Kopplungsanzeige {
  // The newest callback replaces the one before it, so a test that wants to answer an older
  // question must copy antworte before the next question is shown.
  void zeige(const Kopplungsfrage& f, Antworte a) override {
    fragen.push_back(f);
    antworte = std::move(a);
  }
  void nimmZurueck(Kopplungsende e) override { enden.push_back(e); }
  void bereitschaft(bool offen, std::optional<double> bis) override { bereit.emplace_back(offen, bis); }
  void gekoppelt(const std::string& mit, std::optional<TrelvaniLeitung::Ungesichert>) override { gekoppeltMit.push_back(mit); }
  std::vector<Kopplungsfrage> fragen;
  Antworte antworte;
  std::vector<Kopplungsende> enden;
  // Pairs of open flag and end time on the clock of Lauf: opening for 30 s at 1000 gives (true,
  // 1030), closing gives (false, no time).
  std::vector<std::pair<bool, std::optional<double>>> bereit;
  std::vector<std::string> gekoppeltMit;
};

// The lambdas made here hold this, so a Lauf has to stay where it was built for as long as the
// object or the queue may still call them.
struct Lauf {
  explicit Lauf(bool messlauf = false) {
    // The second value sets a question's deadline. A measurement run puts 604800 s, which is seven
    // days, in the second and third places.
    Kopplungslauf::Wache::Fristen fristen{600, messlauf ? 604800.0 : 120.0, messlauf ? 604800.0 : 3600.0};
    // Assigned in the body, when the members declared further down already have their values: the
    // lambdas read sperre and jetzt.
    kopplung = Kopplungslauf::erzeuge(
        treiber.queue, anzeige, fristen, [this] { return sperre; }, false, messlauf, [this] { return jetzt; });
  }
  // The clock moves first, so that a timer fired by advance() already reads the new time. The
  // driver takes whole nanoseconds: 1.0 s becomes 1,000,000,000.
  void vergeht(double s) {
    jetzt += s;
    treiber.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s)));
  }
  TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<Anzeige> anzeige = std::make_shared<Anzeige>();
  Sperrzustand sperre = Sperrzustand::frei;
  double jetzt = 1000;
  std::shared_ptr<Kopplungslauf> kopplung;
  std::vector<bool> antworten;
  Kopplungsdienst::Antwort merke() {
    return [this](bool ja) { antworten.push_back(ja); };
  }
};

// Sessions are told apart by address, not by value: both ints hold 0, but as separate objects they
// have different addresses.
const int sitzungA = 0, sitzungB = 0;

}  // namespace

// A lock state that cannot be read refuses just as a locked screen does, but under its own reason.
// Caller and log get the same word, and the display hears nothing because no window came into
// being.
TEST(Kopplungslauf, LockedOrUnreadableScreenOpensNothing) {
  for (const auto sperre : {Sperrzustand::gesperrt, Sperrzustand::unbekannt}) {
    Lauf l;
    l.sperre = sperre;
    const std::string warum = sperre == Sperrzustand::gesperrt ? "locked" : "lock-unknown";
    EXPECT_EQ(l.kopplung->oeffne("command", std::nullopt), warum);
    const auto f = l.ereignisse.letztes("pair.window.refused");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->at("why"), warum);
    EXPECT_EQ(f->at("by"), "command");
    EXPECT_TRUE(l.anzeige->bereit.empty());
    EXPECT_FALSE(l.kopplung->nimmtUnbekannteAn());
  }
}

TEST(Kopplungslauf, SuccessfulPairing) {
  Lauf l;
  EXPECT_EQ(l.kopplung->oeffne("command", 30.0), std::nullopt);
  EXPECT_EQ(l.ereignisse.letztes("pair.window")->at("untilS"), "30");
  ASSERT_EQ(l.anzeige->bereit.size(), 1u);
  EXPECT_EQ(l.anzeige->bereit[0], std::make_pair(true, std::optional<double>(1030)));
  EXPECT_TRUE(l.kopplung->tickt());
  EXPECT_TRUE(l.kopplung->nimmtUnbekannteAn());

  l.kopplung->anfrage(&sitzungA, "mac", "123456", "abcd", l.merke());
  ASSERT_EQ(l.anzeige->fragen.size(), 1u);
  // The deadline counts from the request, 1000 + 120 = 1120, and is not cut to the window's end at
  // 1030.
  EXPECT_EQ(l.anzeige->fragen[0], (Kopplungsfrage{"mac", "123456", "abcd", 1120}));
  l.anzeige->antworte(Kopplungsantwort::bestaetigt);
  EXPECT_TRUE(l.antworten.empty());  // the answer hops to the main queue
  l.treiber.runUntilIdle();
  EXPECT_EQ(l.antworten, std::vector<bool>{true});
  EXPECT_EQ(l.anzeige->enden, std::vector<Kopplungsende>{Kopplungsende::bestaetigt});
  // The local yes is not yet the end: the run waits for this host until gekoppelt() reports the
  // pairing, which also closes the window.
  EXPECT_EQ(l.kopplung->stand().wartetAufHost, "mac");

  l.kopplung->gekoppelt("mac", std::nullopt);
  EXPECT_EQ(l.anzeige->gekoppeltMit, std::vector<std::string>{"mac"});
  EXPECT_EQ(l.anzeige->bereit.back(), std::make_pair(false, std::optional<double>()));
  EXPECT_EQ(l.ereignisse.letztes("pair.window")->at("why"), "paired");
  EXPECT_FALSE(l.kopplung->tickt());
}

// The lock is noticed as time passes, within the one second granted, without the test reporting
// it. An open question is answered no. After a yes, the same callback is called a second time with
// false, so whoever passes it in must accept a no that follows a yes.
TEST(Kopplungslauf, ALockWithdrawsTheQuestionOrAbandonsAConfirmedPairing) {
  {
    Lauf l;
    l.kopplung->oeffne("command", std::nullopt);
    l.kopplung->anfrage(&sitzungA, "mac", "123456", "abcd", l.merke());
    l.sperre = Sperrzustand::gesperrt;
    l.vergeht(1.0);
    EXPECT_EQ(l.anzeige->enden, std::vector<Kopplungsende>{Kopplungsende::gesperrt});
    EXPECT_EQ(l.antworten, std::vector<bool>{false});
    EXPECT_FALSE(l.kopplung->nimmtUnbekannteAn());
  }
  {
    Lauf l;
    l.kopplung->oeffne("command", std::nullopt);
    l.kopplung->anfrage(&sitzungA, "mac", "123456", "abcd", l.merke());
    EXPECT_EQ(l.kopplung->antworte(true), std::nullopt);
    l.sperre = Sperrzustand::gesperrt;
    l.vergeht(1.0);
    EXPECT_EQ(l.anzeige->enden, (std::vector<Kopplungsende>{Kopplungsende::bestaetigt, Kopplungsende::gesperrt}));
    EXPECT_EQ(l.antworten, (std::vector<bool>{true, false}));
    const auto f = l.ereignisse.letztes("pair.abort");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->at("why"), "locked");
    EXPECT_FALSE(l.kopplung->stand().wartetAufHost);
  }
}

// A second session's request is refused through the queue and leaves the first question standing.
TEST(Kopplungslauf, SecondRequestIsRefusedAndAStaleNoDeclinesNothing) {
  Lauf l;
  l.kopplung->oeffne("command", std::nullopt);
  l.kopplung->anfrage(&sitzungA, "mac", "111111", "aa", l.merke());
  auto alteAntwort = l.anzeige->antworte;
  std::vector<bool> zweite;
  l.kopplung->anfrage(&sitzungB, "other", "222222", "bb", [&](bool ja) { zweite.push_back(ja); });
  EXPECT_TRUE(zweite.empty());
  l.treiber.runUntilIdle();
  EXPECT_EQ(zweite, std::vector<bool>{false});
  EXPECT_EQ(l.ereignisse.letztes("pair.prompt.dismissed")->at("why"), "busy");
  EXPECT_EQ(l.kopplung->frageZahl(), "111111");

  // The first session goes; a new one asks; the old question's "no" arrives late.
  l.kopplung->sitzungBeendet(&sitzungB, TrelvaniLeitung::Endgrund::leitungZu);  // not the stored one: nothing happens
  EXPECT_EQ(l.kopplung->frageZahl(), "111111");
  l.kopplung->sitzungBeendet(&sitzungA, TrelvaniLeitung::Endgrund::leitungZu);
  EXPECT_EQ(l.anzeige->enden, std::vector<Kopplungsende>{Kopplungsende::gegenstelleWeg});
  EXPECT_EQ(l.ereignisse.letztes("pair.prompt.dismissed")->at("confirmedHere"), "0");
  EXPECT_TRUE(l.antworten.empty());
  l.kopplung->anfrage(&sitzungB, "other", "222222", "bb", [&](bool ja) { zweite.push_back(ja); });
  // This callback belongs to question 111111. Called while 222222 is showing, it must change
  // nothing: zweite still holds just the no from the busy refusal.
  alteAntwort(Kopplungsantwort::abgebrochen);
  l.treiber.runUntilIdle();
  EXPECT_EQ(l.kopplung->frageZahl(), "222222");
  EXPECT_EQ(zweite, std::vector<bool>{false});
}

// The 30 s asked for give way to the measurement run's own limit, as the logged 604800 shows.
TEST(Kopplungslauf, HeldOpenModeReopensAfterEveryClosingUntilClosedByCommand) {
  Lauf l(true);
  l.kopplung->oeffne("test-open", 30.0);
  EXPECT_EQ(l.ereignisse.letztes("pair.window")->at("untilS"), "604800");
  l.kopplung->anfrage(&sitzungA, "mac", "123456", "abcd", l.merke());
  l.kopplung->antworte(true);
  l.kopplung->gekoppelt("mac", std::nullopt);
  // Once the queue has run, the window is open again after the pairing, under the reason it was
  // first opened with.
  l.treiber.runUntilIdle();
  EXPECT_TRUE(l.kopplung->nimmtUnbekannteAn());
  EXPECT_EQ(l.ereignisse.letztes("pair.window")->at("why"), "test-open");
  l.kopplung->schliesse("command");
  // Running the queue here shows that no reopening is still waiting in it after the close.
  l.treiber.runUntilIdle();
  EXPECT_FALSE(l.kopplung->nimmtUnbekannteAn());
  l.kopplung->beende();
  // Ending twice has to be tolerated, and the ended state is final: oeffne() then returns a reason
  // instead of opening.
  l.kopplung->beende();
  EXPECT_EQ(l.kopplung->oeffne("command", std::nullopt), "ended");
  EXPECT_FALSE(l.kopplung->tickt());
}

// Letter case does not matter. A missing name counts as unbekannt, not as frei, so oeffne() would
// refuse on it.
TEST(Kopplungslauf, LockSourceJudgesTheDesktopName) {
  EXPECT_EQ(Sperrquelle::urteile("Default"), Sperrzustand::frei);
  EXPECT_EQ(Sperrquelle::urteile("dEfAuLt"), Sperrzustand::frei);
  EXPECT_EQ(Sperrquelle::urteile("Winlogon"), Sperrzustand::gesperrt);
  EXPECT_EQ(Sperrquelle::urteile(""), Sperrzustand::unbekannt);
  EXPECT_EQ(Sperrquelle::urteile(std::nullopt), Sperrzustand::unbekannt);
}
