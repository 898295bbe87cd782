/*
 * Checks the pairing window of a Kopplungsvorlauf: who may ask, how a question is answered, and
 * what closes the window. Lauf supplies a clock set by hand and a queue driver. Requests go in
 * with a session address and a callback, and the verdicts are read after the queue has run.
 */
#include "TrelvaniWindowsNetz/Prozess/Kopplungsvorlauf.h"

#include <gtest/gtest.h>

using TrelvaniWindowsNetz::Kopplungsvorlauf;
using namespace std::chrono_literals;

namespace {

// The order of the members matters: kopplung is built last, from the queue and a lambda that reads
// jetzt.
struct Lauf {
  explicit Lauf(bool messlauf) : kopplung(treiber.queue, messlauf, false, [this] { return jetzt; }) {}
  Trelvani::MainQueueTestDriver treiber;
  Kopplungsvorlauf::Zeit jetzt{std::chrono::hours(1000)};
  Kopplungsvorlauf kopplung;
};

}  // namespace

TEST(Kopplungsvorlauf, WindowQuestionAndAnswers) {
  Lauf l(false);
  std::vector<bool> antworten;
  const auto merke = [&](bool ja) { antworten.push_back(ja); };
  const int a = 0, b = 0;

  // Closed window: a request is answered no, through the main queue.
  EXPECT_FALSE(l.kopplung.nimmtUnbekannteAn());
  l.kopplung.anfrage(&a, "mac", "123456", "ab", merke);
  EXPECT_TRUE(antworten.empty());
  l.treiber.runUntilIdle();
  EXPECT_EQ(antworten, std::vector<bool>{false});

  EXPECT_EQ(l.kopplung.oeffne("command", 60.0), std::nullopt);
  EXPECT_TRUE(l.kopplung.stand().offen);
  l.kopplung.anfrage(&a, "mac", "123456", "ab", merke);
  l.kopplung.anfrage(&b, "other", "654321", "cd", merke);  // busy: refused
  l.treiber.runUntilIdle();
  // The added no is for b; the request from a is still waiting for its answer.
  EXPECT_EQ(antworten, (std::vector<bool>{false, false}));
  EXPECT_EQ(l.kopplung.frageZahl(), "123456");
  // A wrong code leaves the question standing, so the right one is still accepted on the next
  // line.
  EXPECT_EQ(l.kopplung.antworte(true, "000000"), "code-mismatch");
  EXPECT_EQ(l.kopplung.antworte(true, l.kopplung.frageZahl()), std::nullopt);
  l.treiber.runUntilIdle();
  EXPECT_EQ(antworten, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(l.kopplung.antworte(true, "123456"), "no-question");

  // A pairing closes the window; a window opened for 60 s expires.
  l.kopplung.gekoppelt("mac");
  EXPECT_FALSE(l.kopplung.stand().offen);
  l.kopplung.oeffne("command", 60.0);
  // The clock moves but the driver does not, so expiry shows on asking, without a timer: open at
  // 59 s, closed at exactly 60 s.
  l.jetzt += 59s;
  EXPECT_TRUE(l.kopplung.nimmtUnbekannteAn());
  l.jetzt += 1s;
  EXPECT_FALSE(l.kopplung.nimmtUnbekannteAn());

  // A session that ends drops its question; the end refuses everything.
  l.kopplung.oeffne("command", std::nullopt);
  l.kopplung.anfrage(&b, "other", "654321", "cd", merke);
  l.kopplung.sitzungBeendet(&b, "peer-closed");
  EXPECT_EQ(l.kopplung.frageZahl(), std::nullopt);
  l.kopplung.beende();
  EXPECT_FALSE(l.kopplung.stand().offen);
  EXPECT_EQ(l.kopplung.oeffne("command", std::nullopt), "ended");
  EXPECT_FALSE(l.kopplung.nimmtUnbekannteAn());
}

// Neither 720 hours on the clock nor a finished pairing leaves the window closed in a measurement
// run; schliesse() does.
TEST(Kopplungsvorlauf, MeasurementRunKeepsTheWindowOpen) {
  Lauf l(true);
  l.kopplung.oeffne("test-open", std::nullopt);
  l.jetzt += std::chrono::hours(24 * 30);
  l.kopplung.gekoppelt("mac");
  EXPECT_TRUE(l.kopplung.nimmtUnbekannteAn());
  l.kopplung.schliesse("command");
  EXPECT_FALSE(l.kopplung.nimmtUnbekannteAn());
}
