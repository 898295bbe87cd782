/*
 * Drives the pairing watch through lock changes, window openings, requests and answers, with the
 * time handed in as plain seconds so that no test waits. Calls that change the watch return the
 * actions to carry out, and the tests compare these lists including their order. The lock state
 * must be known and free before a window opens, and a window must be open before a request is
 * shown. The window and the request have separate deadlines, so one can end while the other goes
 * on.
 */
#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"

#include <gtest/gtest.h>

using namespace TrelvaniEinrichtungRegeln;
using W = Kopplungswache;

namespace {

// Gives a watch with an open window; with the defaults it ends at 600.
W offeneWache(double jetzt = 0, std::optional<double> frist = 600) {
  W w(W::Fristen{}, false);
  // Must come before oeffne, which refuses while the lock state is still unknown.
  w.setze(Sperrzustand::frei, jetzt);
  w.oeffne("command", frist, jetzt);
  return w;
}

}  // namespace

TEST(Kopplungswache, FreshWatchAdmitsNobodyAndRefusesToOpenUntilUnlocked) {
  W w(W::Fristen{}, false);
  EXPECT_FALSE(w.nimmtUnbekannteAn(0));
  auto [absage, a] = w.oeffne("command", std::nullopt, 0);
  EXPECT_EQ(absage, W::Absage::sperreUnbekannt);
  EXPECT_EQ(a, W::Aktionen{(W::Melde{"pair.window.refused", {{"why", "lock-unknown"}, {"by", "command"}}})});
  w.setze(Sperrzustand::gesperrt, 0);
  EXPECT_EQ(w.oeffne("command", std::nullopt, 0).first, W::Absage::gesperrt);
  EXPECT_FALSE(w.nimmtUnbekannteAn(0));
}

TEST(Kopplungswache, WindowLengthIsClamped) {
  // bis is the length expected for the requested frist: held between 1 and 3600 seconds, and 600
  // when none is given.
  const struct {
    std::optional<double> frist;
    double bis;
  } faelle[] = {{0.0, 1.0}, {7200.0, 3600.0}, {std::nullopt, 600.0}, {30.0, 30.0}, {-5.0, 1.0}};
  for (const auto& f : faelle) {
    W w(W::Fristen{}, false);
    w.setze(Sperrzustand::frei, 100);
    auto [absage, a] = w.oeffne("command", f.frist, 100);
    EXPECT_FALSE(absage);
    // The action carries an absolute end, not a length: opened at 100 with 7200 requested, the
    // window ends at 100 + 3600 = 3700.
    EXPECT_EQ(a, W::Aktionen{(W::Fenster{true, "command", 100 + f.bis})});
  }
}

TEST(Kopplungswache, LockHidesTheWindowAndUnlockBringsItBackBeforeItsDeadline) {
  W w = offeneWache();
  EXPECT_TRUE(w.nimmtUnbekannteAn(50));
  auto a = w.setze(Sperrzustand::gesperrt, 100);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], W::Aktion(W::Fenster{false, "locked", std::nullopt}));
  EXPECT_FALSE(w.nimmtUnbekannteAn(100));
  // The old deadline of 600 returns unchanged; the 100 seconds spent locked are not added to it.
  a = w.setze(Sperrzustand::frei, 200);
  EXPECT_EQ(a.back(), W::Aktion(W::Fenster{true, "unlocked", 600.0}));
  w.setze(Sperrzustand::gesperrt, 300);
  a = w.setze(Sperrzustand::frei, 700);
  EXPECT_EQ(a.size(), 1u);  // only "pair.lock": the deadline has passed
  EXPECT_TRUE(w.uhr(700).empty());
  EXPECT_FALSE(w.offenBis);
  // Unknown lock state admits nothing either.
  W u = offeneWache();
  u.setze(Sperrzustand::unbekannt, 10);
  EXPECT_FALSE(u.nimmtUnbekannteAn(10));
  EXPECT_EQ(u.grundGeschlossen(10), W::Absage::sperreUnbekannt);
}

TEST(Kopplungswache, RequestRefusalsInOrder) {
  W w(W::Fristen{}, false);
  // Returns the refusal reason if the last action is an answer, otherwise "shown". Each call
  // really submits a request, so a shown one stays pending and makes the next call "busy".
  auto grund = [&](double jetzt) {
    auto a = w.anfrageEingetroffen("mac", "123456", "ab", jetzt);
    auto* b = std::get_if<W::Beantworte>(&a.back());
    return b ? b->warum : std::string("shown");
  };
  EXPECT_EQ(grund(0), "lock-unknown");
  w.setze(Sperrzustand::gesperrt, 0);
  EXPECT_EQ(grund(0), "locked");
  w.setze(Sperrzustand::frei, 0);
  EXPECT_EQ(grund(0), "window-closed");
  w.oeffne("command", 60, 0);
  EXPECT_EQ(grund(1), "shown");
  EXPECT_EQ(grund(2), "busy");
  EXPECT_EQ(w.anfrage->code, "123456");
  // The request arrived at 1 and may wait 120 seconds, hence 121; the refused second request did
  // not move this deadline.
  EXPECT_EQ(w.anfrage->bis, 121);
}

TEST(Kopplungswache, AnswersAreJudgedByCodeDeadlineAndLock) {
  W w = offeneWache();
  // Its own deadline is 590 + 120 = 710, well after the window's end at 600.
  w.anfrageEingetroffen("mac", "123456", "ab", 590);  // 10 s before the window's end
  auto a = w.uhr(600);
  EXPECT_EQ(a, W::Aktionen{(W::Fenster{false, "deadline", std::nullopt})});
  ASSERT_TRUE(w.anfrage);  // the request keeps its own deadline

  // Too short, not matching at all, and missing: each is refused as a wrong code and leaves the
  // request pending, so the right code can still follow.
  for (const std::optional<std::string>& falsch : {std::optional<std::string>("12345"), std::optional<std::string>("abc"),
                                                 std::optional<std::string>()}) {
    EXPECT_EQ(w.antwort(true, falsch, Sperrzustand::frei, 600).first, W::Absage::falscheKennung);
  }
  // A stale "no" for another code does not decline this request.
  EXPECT_EQ(w.antwort(false, "654321", Sperrzustand::frei, 600).first, W::Absage::falscheKennung);
  ASSERT_TRUE(w.anfrage);
  // The hyphen is ignored when codes are compared, and the answer counts although the window
  // closed at 600.
  auto [absage, b] = w.antwort(true, "123-456", Sperrzustand::frei, 601);
  EXPECT_FALSE(absage);
  EXPECT_EQ(b, (W::Aktionen{W::NimmZurueck{"confirmed"}, W::Beantworte{true, "confirmed"}}));
  // The confirmed peer is remembered until gekoppelt clears it; the request itself is used up, so
  // another answer finds none.
  EXPECT_EQ(w.wartetAufHost, "mac");
  EXPECT_EQ(w.anfrageEingetroffen("other", "111111", "cd", 602).back(), W::Aktion(W::Beantworte{false, "window-closed"}));
  EXPECT_EQ(w.antwort(true, "123456", Sperrzustand::frei, 603).first, W::Absage::keineAnfrage);
}

TEST(Kopplungswache, DeclineLapseAndLockEndTheRequest) {
  {
    W w = offeneWache();
    w.anfrageEingetroffen("mac", "123456", "ab", 10);
    auto [absage, a] = w.antwort(false, "123456", Sperrzustand::frei, 20);
    EXPECT_FALSE(absage);
    EXPECT_EQ(a, (W::Aktionen{W::NimmZurueck{"declined"}, W::Beantworte{false, "declined"},
                              W::Fenster{false, "declined", std::nullopt}, W::Sage{W::Abgelehnt{}}}));
  }
  {
    // Arrival at 10 plus 120 seconds makes the deadline 130.
    W w = offeneWache();
    w.anfrageEingetroffen("mac", "123456", "ab", 10);
    // Exactly at the deadline the answer is late.
    auto [absage, a] = w.antwort(true, "123456", Sperrzustand::frei, 130);
    EXPECT_EQ(absage, W::Absage::verfallen);
    EXPECT_EQ(a, (W::Aktionen{W::NimmZurueck{"timeout"}, W::Beantworte{false, "timeout"},
                              W::Fenster{false, "unanswered", std::nullopt}, W::Sage{W::OhneAntwort{"mac"}}}));
  }
  {
    W w = offeneWache();
    w.anfrageEingetroffen("mac", "123456", "ab", 10);
    // The lock state passed with the answer is taken over first. The watch still believed frei, so
    // the change is reported, and the request then ends as locked despite the right code.
    auto [absage, a] = w.antwort(true, "123456", Sperrzustand::gesperrt, 20);
    EXPECT_EQ(absage, W::Absage::gesperrt);
    EXPECT_EQ(a, (W::Aktionen{W::Melde{"pair.lock", {{"state", "gesperrt"}, {"was", "frei"}}},
                              W::NimmZurueck{"locked"}, W::Beantworte{false, "locked"},
                              W::Fenster{false, "locked", std::nullopt}}));
  }
}

TEST(Kopplungswache, SelfOpeningModeEndsOnNoButSurvivesALapse) {
  // With true the watch opens its window by itself on unlocking, and that window has no deadline.
  W w(W::Fristen{}, true);
  EXPECT_EQ(w.setze(Sperrzustand::frei, 0).back(), W::Aktion(W::Fenster{true, "unpaired", std::nullopt}));
  w.anfrageEingetroffen("mac", "123456", "ab", 0);
  // The request from second 0 ran out at 120. A lapse leaves vonSelbst set, so the next unlock
  // opens the window again.
  w.uhr(200);  // lapses
  EXPECT_TRUE(w.vonSelbst);
  w.setze(Sperrzustand::gesperrt, 201);
  EXPECT_EQ(w.setze(Sperrzustand::frei, 202).back(), W::Aktion(W::Fenster{true, "unpaired", std::nullopt}));
  w.anfrageEingetroffen("mac", "123456", "ab", 203);
  // An explicit no switches the mode off for good here: the unlock at 206 no longer opens
  // anything.
  w.antwort(false, "123456", Sperrzustand::frei, 204);
  EXPECT_FALSE(w.vonSelbst);
  w.setze(Sperrzustand::gesperrt, 205);
  w.setze(Sperrzustand::frei, 206);
  EXPECT_FALSE(w.nimmtUnbekannteAn(206));
}

TEST(Kopplungswache, PairedClosesTheWindowAndCodesAreGrouped) {
  W w = offeneWache();
  w.anfrageEingetroffen("mac", "123456", "ab", 1);
  w.antwort(true, "123456", Sperrzustand::frei, 2);
  // The window would have run until 600; completed pairing closes it early and clears
  // wartetAufHost.
  EXPECT_EQ(w.gekoppelt(3), W::Aktionen{(W::Fenster{false, "paired", std::nullopt})});
  EXPECT_FALSE(w.wartetAufHost);
  // Only six characters are split into two groups of three; the five and seven character codes
  // come back unchanged.
  EXPECT_EQ(W::gliedere("abcdef"), "abc def");
  EXPECT_EQ(W::gliedere("12345"), "12345");
  EXPECT_EQ(W::gliedere("1234567"), "1234567");
  EXPECT_TRUE(W::gleich("123 456", "123456"));
  // Two empty codes do not count as equal, so an empty answer cannot confirm anything.
  EXPECT_FALSE(W::gleich("", ""));
}
