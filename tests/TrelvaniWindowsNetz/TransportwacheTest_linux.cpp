#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>
#include <thread>

#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniDraht/Warten.h"
#include "Win32Ersatz/Steuerung.h"

using namespace TrelvaniWindowsNetz;
using namespace std::chrono_literals;
namespace Steuerung = Win32Ersatz::Steuerung;

namespace {

class Transport : public testing::Test {
 protected:
  void SetUp() override {
    Transportwache::Haken h;
    h.verbindung = [this]() -> std::optional<Transportwache::Verbindung> {
      if (!verbunden) return std::nullopt;
      return Transportwache::Verbindung{"mac", true};
    };
    // Clearing verbunden makes h.verbindung report no link from here on. A test that wants another
    // link sets it again and calls verbindungSteht.
    h.trenne = [this](TrelvaniLeitung::Endgrund g) {
      aufrufe.push_back("trenne " + TrelvaniLeitung::Sitzungsende(g).text());
      verbunden = false;
    };
    h.offeneLeitungen = [this] { return offen; };
    h.wirbNeu = [this](const std::string& g) { aufrufe.push_back("wirbNeu " + g); };
    h.beworben = [] { return std::string("-"); };
    h.ruheWerbung = [this](const std::string& g) { aufrufe.push_back("ruheWerbung " + g); };
    h.annahme = [this](bool a) { aufrufe.push_back(a ? "annahme 1" : "annahme 0"); };
    auto q = Transportwache::Quellen::system();
    // Awake time is the driver's clock plus blockiert, so raising blockiert lets time pass that
    // the driver's timers have not seen.
    q.wachzeit = [this] {
      return std::chrono::duration<double>(treiber.clock.now()).count() + blockiert;
    };
    q.adressen = [this] { return adressen; };
    q.probe = [this](std::function<void()> probe) {
      // A held probe is kept instead of posted, so the test decides when it runs while the rest of
      // the queue is still served.
      if (probenHalten) {
        gehalteneProben.push_back(std::move(probe));
      } else {
        treiber.queue.post(std::move(probe));
      }
    };
    wache = Transportwache::erzeuge(treiber.queue, h, q);
    wache->starte();
  }
  // The hooks capture this, so the guard is stopped while the fixture's members still exist.
  void TearDown() override { wache->stoppe(); }
  // Serves the main queue until `bedingung` holds (work arrives from other threads).
  bool bis(const std::function<bool()>& bedingung) {
    return TestSupport::bisBedient([this] { treiber.runUntilIdle(); }, bedingung);
  }
  bool hat(const std::string& aufruf) const {
    return std::find(aufrufe.begin(), aufrufe.end(), aufruf) != aufrufe.end();
  }

  // As a member it records from before SetUp and so also catches the power.watch event logged when
  // the guard starts.
  TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<Transportwache> wache;
  bool verbunden = false;
  std::int64_t offen = 0;
  double blockiert = 0;
  std::vector<std::string> adressen{"127.0.0.1", "192.0.2.7"};
  std::vector<std::string> aufrufe;
  bool probenHalten = false;  // the main queue is not served
  std::vector<std::function<void()>> gehalteneProben;
};

}  // namespace

TEST_F(Transport, SystemSleepTearsTheLinkDownAndWakeOpensTheGate) {
  EXPECT_EQ(ereignisse.letztes("power.watch")->at("state"), "on");
  verbunden = true;
  wache->verbindungSteht("192.0.2.7");
  // Needs its own thread: the call returns only after the main queue has done its part, and that
  // queue is served here by bis. Called directly, it would block the thread it waits for.
  std::thread schlaf([] { Steuerung::energie(0x0004); });  // held until the client is ready
  ASSERT_TRUE(bis([&] { return !ereignisse.zeilen("power.sleep.ready").empty(); }));
  schlaf.join();
  // The gate closes and the advertising rests before the link goes, so no peer is let in again
  // just before the sleep.
  EXPECT_EQ(aufrufe, (std::vector<std::string>{"annahme 0", "ruheWerbung sleep", "trenne sleep"}));
  const auto s = *ereignisse.letztes("power.sleep");
  // Counts the link as it stood when the sleep began, although trenne has cleared verbunden by
  // now.
  EXPECT_EQ(s.at("conns"), "1");
  EXPECT_EQ(s.at("src"), "system");
  EXPECT_EQ(ereignisse.letztes("link.teardown")->at("why"), "sleep");

  aufrufe.clear();
  Steuerung::energie(0x0012);
  ASSERT_TRUE(bis([&] { return !ereignisse.zeilen("power.wake").empty(); }));
  const auto w = *ereignisse.letztes("power.wake");
  EXPECT_EQ(w.at("announced"), "1");
  EXPECT_EQ(w.at("accept"), "1");
  EXPECT_EQ(w.at("readvertise"), "1");
  // The gate opens first, so a peer that answers the new advertising is not turned away.
  EXPECT_EQ(aufrufe, (std::vector<std::string>{"annahme 1", "wirbNeu wake"}));
  EXPECT_EQ(wache->zaehler().schlaf, 1);
  EXPECT_EQ(wache->zaehler().wach, 1);
}

TEST_F(Transport, OtherPowerNoticesChangeNothing) {
  verbunden = true;
  wache->verbindungSteht("192.0.2.7");
  ASSERT_EQ(Steuerung::energie(0x000A), 1);  // a battery notice: nothing happens
  treiber.runUntilIdle();
  // An absence cannot be waited for, so anything wrongly sent from another thread gets 50 ms to
  // arrive before the queue is served again.
  std::this_thread::sleep_for(50ms);
  treiber.runUntilIdle();
  EXPECT_TRUE(aufrufe.empty());
  EXPECT_TRUE(ereignisse.zeilen("power.sleep").empty());
}

TEST_F(Transport, UnannouncedSleepFoundByTheClockDropsAStaleLink) {
  verbunden = true;
  wache->verbindungSteht("192.0.2.7");
  // Time passes here without any power notice. The guard notices at its next timer run that more
  // time went by than it was awake for.
  Steuerung::schlafe(5);
  treiber.advance(2s);
  ASSERT_TRUE(bis([&] { return !ereignisse.zeilen("power.wake").empty(); }));
  const auto w = *ereignisse.letztes("power.wake");
  EXPECT_EQ(w.at("src"), "clock");
  EXPECT_EQ(w.at("announced"), "0");
  // No sleep was announced, so the gate was never closed and there is nothing to reopen. That is
  // also why no "annahme 1" appears in the calls.
  EXPECT_EQ(w.at("accept"), "-");
  EXPECT_EQ(w.at("drop"), "1");
  // Only the first digit is compared, because the measured time can carry a fraction.
  EXPECT_EQ(w.at("sleptS").substr(0, 1), "5");
  EXPECT_EQ(aufrufe, (std::vector<std::string>{"trenne wake-stale", "wirbNeu wake"}));
}

TEST_F(Transport, CommandsSleepWakeAndTheWakeTimeout) {
  EXPECT_TRUE(wache->befehl({"schlafen"}));
  // The command only posts the notice and returns; the sleep itself comes later through the queue,
  // hence the wait.
  EXPECT_EQ(ereignisse.letztes("power.watch")->at("state"), "posted");
  ASSERT_TRUE(bis([&] { return !ereignisse.zeilen("power.sleep").empty(); }));
  // No link stands, so there is no "trenne" between or after these calls.
  EXPECT_EQ(aufrufe, (std::vector<std::string>{"annahme 0", "ruheWerbung sleep"}));
  // No wake comes: after 10 s of awake time everything reopens.
  aufrufe.clear();
  // The timeout runs on the driver's clock, so advancing is enough and bis is not needed.
  treiber.advance(10s);
  const auto w = ereignisse.letztes("power.wake");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->at("src"), "timeout");
  EXPECT_EQ(aufrufe, (std::vector<std::string>{"annahme 1", "wirbNeu wake-timeout"}));

  // "aufwachen 5" with a standing link: slept 5 s, the link goes.
  aufrufe.clear();
  verbunden = true;
  wache->verbindungSteht("192.0.2.7");
  EXPECT_TRUE(wache->befehl({"aufwachen", "5"}));
  const auto c = *ereignisse.letztes("power.wake");
  EXPECT_EQ(c.at("src"), "command");
  // Exact, because this number comes from the command itself and is not measured.
  EXPECT_EQ(c.at("sleptS"), "5.0");
  EXPECT_EQ(c.at("connSleptS").substr(0, 1), "5");
  EXPECT_EQ(aufrufe.front(), "trenne wake-stale");
  // Without a valid number it posts a resume.
  EXPECT_TRUE(wache->befehl({"aufwachen", "-1"}));
  EXPECT_EQ(ereignisse.letztes("power.watch")->at("what"), "resume");
  EXPECT_FALSE(wache->befehl({"tanzen"}));
  EXPECT_FALSE(wache->befehl({}));
}

TEST_F(Transport, AVanishedOwnAddressDropsTheLinkAfterTheSuspicionTime) {
  verbunden = true;
  wache->verbindungSteht("192.0.2.7");
  adressen = {"127.0.0.1"};
  for (int i = 0; i < 3; ++i) Steuerung::adressenGeaendert();
  ASSERT_TRUE(bis([&] {
    // The notices come in real time, but the delayed read and the check are due on the driver's
    // clock, so each poll also moves that clock on.
    treiber.advance(100ms);
    return !ereignisse.zeilen("net.suspect").empty();
  }));
  EXPECT_EQ(ereignisse.zeilen("net.change").size(), 1u);  // three notices, one read
  EXPECT_EQ(ereignisse.letztes("net.suspect")->at("recheckMs"), "3000");
  EXPECT_TRUE(aufrufe.empty());
  // A missing address is only a suspicion at first. It has 3 s to come back, and only the second
  // look, which still finds just the loopback address, drops the link.
  treiber.advance(3s);
  EXPECT_EQ(aufrufe, std::vector<std::string>{"trenne addr-gone"});
  EXPECT_EQ(ereignisse.letztes("link.teardown")->at("why"), "addr-gone");

  // A link whose address was never listed is not dropped for it.
  aufrufe.clear();
  verbunden = true;
  // This address was not in the list when the link came up, so its absence says nothing. The 4 s
  // go past the 3 s recheck to show that none was pending.
  wache->verbindungSteht("198.51.100.9");
  EXPECT_TRUE(wache->befehl({"netz"}));
  treiber.advance(4s);
  EXPECT_TRUE(aufrufe.empty());
  EXPECT_EQ(ereignisse.letztes("net.change")->at("changed"), "0");
}

TEST_F(Transport, AStalledMainThreadIsCountedOnce) {
  treiber.advance(2s);
  // The 2 s step and these 4 s make 6 s between two timer runs, which is the gapMs of 6000 below.
  blockiert = 4;  // the thread did not run for 4 s
  treiber.advance(2s);
  const auto s = ereignisse.zeilen("main.stall");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].at("what"), "timer");
  EXPECT_EQ(s[0].at("gapMs"), "6000");
  EXPECT_EQ(wache->zaehler().haenger, 1);
}

TEST_F(Transport, AQueueStallIsReportedOnceAndEndsWithItsProbeAlsoAcrossASessionEnd) {
  verbunden = true;
  probenHalten = true;
  treiber.advance(2s);  // the probe goes out and is not served
  ASSERT_EQ(gehalteneProben.size(), 1u);
  treiber.advance(2s);
  // The stall was reported at 4 s, while the link still stood, hence conns 1. Ending the session
  // must not forget the waiting probe, or its end would go unlogged.
  wache->verbindungWeg();  // the session ends while the probe waits
  verbunden = false;
  treiber.advance(2s);
  EXPECT_EQ(gehalteneProben.size(), 1u);  // no second probe while the first waits
  probenHalten = false;
  // The probe went out at 2 s and runs at 6 s, so queue-end reports 4000. The end is logged but
  // not counted, so haenger stays 1.
  gehalteneProben.front()();
  treiber.advance(2s);  // a fresh probe, served at once
  const auto s = ereignisse.zeilen("main.stall");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (Trelvani::Fields{{"what", "queue"}, {"gapMs", "2000"}, {"ivMs", "2000"}, {"conns", "1"}}));
  EXPECT_EQ(s[1], (Trelvani::Fields{{"what", "queue-end"}, {"gapMs", "4000"}}));
  EXPECT_EQ(wache->zaehler().haenger, 1);
}

TEST(Schlafwache, OneWatchPerProcessRestartAfterStopAndOnlyOwnPostsCount) {
  auto erste = Win32Schlafwache::erzeuge();
  auto zweite = Win32Schlafwache::erzeuge();
  ASSERT_EQ(erste->starte(), std::nullopt);
  // Starting a running watch again succeeds and changes nothing, whereas a second object gets an
  // error text.
  EXPECT_EQ(erste->starte(), std::nullopt);
  EXPECT_EQ(zweite->starte(), "schon eine Schlafwache");
  // Atomic because the handler runs on another thread than the loop that polls it.
  std::atomic<int> schlaf{0};
  erste->setzeBeiSchlaf([&](std::function<void()> fertig) {
    ++schlaf;
    fertig();
  });
  // Another program's post and close message: ignored; the window stays.
  ASSERT_TRUE(PostMessageW(erste->fenster(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
  ASSERT_TRUE(PostMessageW(erste->fenster(), WM_CLOSE, 0, 0));
  ASSERT_TRUE(erste->stelleNach(Win32Schlafwache::suspend));
  // Waits at most 1 s, 200 times 5 ms, for the own post. The extra 50 ms then let a wrongly
  // counted foreign post show up as a 2.
  for (int i = 0; i < 200 && schlaf == 0; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(schlaf, 1);
  EXPECT_TRUE(erste->stoppe());
  EXPECT_TRUE(erste->stoppe());
  EXPECT_FALSE(erste->stelleNach(Win32Schlafwache::suspend));
  // Stopping gives up the one place per process, so the other watch can start now and the first
  // one again after it.
  EXPECT_EQ(zweite->starte(), std::nullopt);
  EXPECT_TRUE(zweite->stoppe());
  EXPECT_EQ(erste->starte(), std::nullopt);
  EXPECT_TRUE(erste->stoppe());
}

TEST(Netzwache, AddressListHasNoDuplicatesAndIsSorted) {
  Steuerung::setzeAdapter({{"eth0", 6, true, {{"192.0.2.9"}, {"10.0.0.2"}}},
                           {"eth1", 6, true, {{"10.0.0.2"}, {"fe80::1"}}},
                           {"tun", 131, true, {{"172.16.0.1"}}},
                           {"aus", 6, false, {{"172.16.0.2"}}}});
  EXPECT_EQ(Win32Netzwache::alleAdressen(), (std::vector<std::string>{"10.0.0.2", "192.0.2.9", "fe80::1"}));
  Steuerung::echteAdapter();
  Win32Netzwache w([] {});
  EXPECT_EQ(w.starte(), 0u);
  EXPECT_EQ(w.starte(), 0u);
  w.stoppe();
  w.stoppe();
}
