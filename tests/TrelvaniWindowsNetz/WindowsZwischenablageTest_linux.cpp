/*
 * Drives the clipboard bridge against a simulated clipboard that the tests control through
 * Steuerung. A test changes the clipboard or asks the bridge to write, drains the main queue until
 * a log line or callback shows up, and then checks the logged fields. The fixture starts one
 * bridge per test and stops it at the end; the counters logged on stopping sum up the steps before
 * it.
 */
#include "TrelvaniWindowsNetz/Zwischenablage/WindowsZwischenablage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Trelvani/Runtime/MainQueue.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using namespace std::chrono_literals;
using TrelvaniWindowsNetz::WindowsZwischenablage;
namespace Protokoll = TrelvaniLeitung::Protokoll;
namespace Steuerung = Win32Ersatz::Steuerung;

class Bruecke : public testing::Test {
 protected:
  void SetUp() override {
    bruecke = WindowsZwischenablage::starte(treiber.queue);
    ASSERT_NE(bruecke, nullptr);
    // One host connection, so that local text goes somewhere.
    bruecke->rolle()->melde(this, [this](const Trelvani::EventPacket&) { ++pakete; });
    bruecke->rolle()->hostZeit(1'700'000'000'000);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, and then the pointer is null.
    if (bruecke) bruecke->stoppe();
  }

  template <typename F>
  bool bis(F bedingung) {
    // Nothing else in the fixture runs this queue, so the wait has to drain it itself.
    return TestSupport::bisBedient([this] { treiber.runUntilIdle(); }, bedingung);
  }
  std::vector<Protokoll::Felder> alle(const std::string& name) { return protokoll_.zeilen(name); }

  // Order matters: maschine reads ordner.path() while being built, and bruecke is released before
  // the driver whose queue it was given.
  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<WindowsZwischenablage> bruecke;
  int pakete = 0;

 private:
  // Exists before SetUp runs, so it also catches the "up" line written while the bridge starts.
  TestSupport::Protokollrekorder protokoll_{TestSupport::Protokollrekorder::prozessprotokoll};
};

TEST_F(Bruecke, ForeignChangesReachTheRoleAndOwnWritesDoNot) {
  Steuerung::fremdeAblage("a\r\nb");
  ASSERT_TRUE(bis([&] { return !alle("clip.tx").empty(); }));
  EXPECT_EQ(alle("clip.tx").back().at("result"), "sent");
  EXPECT_EQ(alle("clip.tx").back().at("bytes"), "3");  // LF line ends towards the host

  Steuerung::fremdeAblage("geheim", {"ExcludeClipboardContentFromMonitorProcessing"});
  ASSERT_TRUE(bis([&] { return !alle("clip.concealed").empty(); }));
  EXPECT_EQ(alle("clip.concealed").back().at("why"), "exclude");

  // The outer optional tells whether the callback ran, the inner one whether it brought an error.
  // Success is therefore a filled outer and an empty inner.
  std::optional<std::optional<TrelvaniLeitung::AblageFehler>> ergebnis;
  bruecke->schreibe("x\ny", [&](std::optional<TrelvaniLeitung::AblageFehler> f) { ergebnis = f; });
  ASSERT_TRUE(bis([&] { return ergebnis.has_value(); }));
  EXPECT_FALSE(ergebnis->has_value());
  EXPECT_EQ(Steuerung::ablagetext(), "x\r\ny");
  EXPECT_TRUE(Steuerung::ablageHat("Trelvani.Zwischenablage.Eigen"));

  // Another program holds the clipboard while it changes: a failed read.
  Steuerung::sperreAblage(true);
  Steuerung::fremdeAblage("spaeter");
  const bool gelesen = bis([&] { return alle("clip.tx").back().at("result") == "read-failed"; });
  // Unlocked before the assertion, because a failing ASSERT returns at once and would leave the
  // clipboard locked.
  Steuerung::sperreAblage(false);
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(alle("clip.tx").back().at("err"), "5");

  const auto gesendetVorher = pakete;
  bruecke->stoppe();
  bruecke->stoppe();  // nothing more
  const auto unten = alle("clip.device");
  ASSERT_EQ(unten.size(), 2u);  // up, down
  EXPECT_EQ(unten[1].at("state"), "down");
  // The four updates are "a\r\nb", the excluded text, the bridge's own write and "spaeter"; of
  // these, one was sent, one was its own and one failed to read.
  EXPECT_EQ(unten[1].at("updates"), "4");
  EXPECT_EQ(unten[1].at("ownSeq"), "1");  // the own write came back and was not reported
  EXPECT_EQ(unten[1].at("written"), "1");
  EXPECT_EQ(unten[1].at("sent"), "1");
  EXPECT_EQ(unten[1].at("readFailed"), "1");
  EXPECT_EQ(pakete, gesendetVorher);

  bool sofort = false;
  // After stoppe the callback runs inside this call, which is why sofort is checked without
  // draining the queue.
  bruecke->schreibe("zu spaet", [&](std::optional<TrelvaniLeitung::AblageFehler> f) {
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->beschreibung, "keine Ablagewache fehler=0");
    sofort = true;
  });
  EXPECT_TRUE(sofort);
}

TEST_F(Bruecke, OnlyOneWatchRunsAtATime) {
  // The fixture's bridge is still running, so this start yields null; once that one stops, a new
  // start succeeds.
  EXPECT_EQ(WindowsZwischenablage::starte(treiber.queue), nullptr);
  const auto gescheitert = alle("clip.device").back();
  EXPECT_EQ(gescheitert.at("state"), "failed");
  EXPECT_EQ(gescheitert.at("err"), "schon eine Ablagewache fehler=0");
  bruecke->stoppe();
  auto zweite = WindowsZwischenablage::starte(treiber.queue);
  ASSERT_NE(zweite, nullptr);
  zweite->stoppe();
}

}  // namespace
