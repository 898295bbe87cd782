// The client in the injecting input mode over fakes of the Windows input
// back end, on the manual clock: release debts and their retries, display
// changes, hand-back without a session, the health fields and shut-down.
#include <Win32.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsEingabe/Konsole/Win32Abbruchwache.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace Protokoll = TrelvaniLeitung::Protokoll;
namespace E = TrelvaniWindowsEingabe;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsNetz::WindowsClientProzess;
using namespace std::chrono_literals;

class NullGeraet : public E::WindowsGeraet {
 public:
  E::Pixel zeigerLesen() override { return {}; }
  void zeigerAbsolut(std::int64_t, std::int64_t) override {}
  void mausknopf(const E::Mausbefehl&) override {}
  void rad(std::int32_t, std::int32_t) override {}
  void tasten(const std::vector<TrelvaniWindowsRegeln::Eingabeschritt>&) override {}
};

class Fuehrung : public E::WindowsEingabefuehrung {
 public:
  explicit Fuehrung(E::WindowsDesktop d)
      : E::WindowsEingabefuehrung(std::make_shared<NullGeraet>(), d, TrelvaniWindowsRegeln::TastaturBauart::iso,
                                  TrelvaniWindowsRegeln::KommandoZiel::strg, 65.0),
        raum_(std::move(d)) {}

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt>) override { return {}; }
  bool spiele(const TrelvaniFuehrung::Eingabe&, std::uint64_t) override { return true; }
  void fokusVerloren(const std::string&) override {}
  TrelvaniFuehrung::Punkt position() const override { return {}; }
  TrelvaniFuehrung::Arbeitsbereich arbeitsbereich() const override { return raum_.arbeitsbereich(); }

  bool verarbeiteHand() override {
    ++gelehrt;
    if (handVerwirft && beiSchuld) {
      const auto n = schuld;
      schuld = 0;
      beiSchuld(Verfallen{n});
    }
    return false;
  }
  bool kannBegleichen() const override { return schuld > 0 && !haelt; }
  std::int64_t begleicheSchuld() override {
    ++begleichVersuche;
    if (scheitert) throw E::Geraetefehler("SendInput(0/1)", 5, 0);
    if (gelingt) schuld = 0;
    return schuld;
  }
  std::int64_t offeneSchuld() const override { return schuld; }
  void neuerDesktop(const E::WindowsDesktop& d) override { raum_ = E::Punktraum(d); }
  const E::Punktraum& raum() const override { return raum_; }
  Zaehler zaehler() const override {
    Zaehler z;
    z.zeigerGeschrieben = 7;
    z.loslassenGescheitert = 3;
    return z;
  }

  E::Punktraum raum_;
  std::int64_t schuld = 0;
  bool haelt = false, scheitert = false, gelingt = false, handVerwirft = false;
  int begleichVersuche = 0, gelehrt = 0;
};

class Mithoerer : public E::Win32Mithoerer {
 public:
  Mithoerer() : E::Win32Mithoerer(nullptr, TrelvaniWindowsRegeln::Ereignisrichter(1), nullptr) {}
  void starte() override {
    if (fehlt) throw E::Startfehler("SetWindowsHookEx(WH_MOUSE_LL)", ERROR_ACCESS_DENIED);
  }
  bool stoppe() override { return false; }
  Zaehler zaehler() const override { return {4, 5, 6}; }
  bool fehlt = false;
};

class Wache : public E::Win32Bildschirmwache {
 public:
  void starte() override { throw E::Startfehler("CreateWindowEx", ERROR_NOT_ENOUGH_MEMORY); }
  bool stoppe() override { return ++gestoppt > 0; }
  bool stelleNach() override { return false; }
  int gestoppt = 0;
};

E::WindowsDesktop einer() { return {{{{0, 0, 1920, 1080}, 96}}}; }
E::WindowsDesktop zwei() { return {{{{0, 0, 1920, 1080}, 96}, {{1920, 0, 2560, 1440}, 144}}}; }

class Eingabeanschluss : public testing::Test {
 protected:
  void TearDown() override {
    client.reset();
    Win32Ersatz::Steuerung::keineFehler();
  }

  void starte(bool mitBackend = true) {
    Einstellung e("buero", ordner.path() + "/daten");
    e.tcpPort = ports.tcp;
    e.udpPort = ports.udp;
    e.eingabe = TrelvaniWindowsNetz::Eingabeweg::system;
    e.zwischenablage = zwischenablage;
    e.oberflaeche = fenster;
    e.befehlsPfad = befehle;
    if (werbungUndAktualisierung) {
      e.werbung = TrelvaniWindowsWerbung::Werbewahl::mess();
      e.aktualisierung = true;
      e.aktualisierungFeed = "https://127.0.0.1:1/trelvani-feed.json";  // never asked: shut-down comes first
    }
    auto d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = konsolenwache;
    d.werbeRechner = [] { return std::optional<std::string>("eingabelinux"); };
    d.werbeAdressen = [] { return std::vector<std::string>{"127.0.0.1"}; };
    d.vertrauensAblage = [](const std::string&) { return nullptr; };
    d.prozessEnde = [this] { ++enden; };
    d.windowsEingabe = nullptr;
    if (mitBackend) {
      d.windowsEingabe = [this]() -> std::optional<WindowsClientProzess::Eingabeteile> {
        WindowsClientProzess::Eingabeteile t;
        t.bildschirme = [this] { return monitore; };
        t.fuehrung = [this](const E::WindowsDesktop& desktop, TrelvaniWindowsRegeln::KommandoZiel, double) {
          fuehrung = std::make_shared<Fuehrung>(desktop);
          return fuehrung;
        };
        t.mithoerer = [this](std::shared_ptr<E::Handpuffer>) { return mithoerer; };
        t.wache = wache;
        t.meldeSkalierungsbewusst = [] { return true; };
        t.zeigerLesen = [this]() -> std::optional<TrelvaniFuehrung::Punkt> {
          if (!cursor) return std::nullopt;
          return TrelvaniFuehrung::Punkt{12.7, 34.2};
        };
        return t;
      };
    }
    client = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    client->starte();
  }

  std::vector<Protokoll::Felder> alle(const std::string& name) { return protokoll_.zeilen(name); }
  std::vector<std::string> namen(std::initializer_list<std::string> nur) { return protokoll_.namen(nur); }
  std::vector<std::string> feld(const std::string& name, const std::string& schluessel) {
    std::vector<std::string> werte;
    for (const auto& f : alle(name)) werte.push_back(f.count(schluessel) ? f.at(schluessel) : "");
    return werte;
  }
  void schuld(std::int64_t n) {
    fuehrung->schuld = n;
    fuehrung->beiSchuld(E::WindowsEingabefuehrung::Offen{n});
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  TestSupport::FreiePorte ports;
  Trelvani::MainQueueTestDriver treiber;
  E::WindowsDesktop monitore = einer();
  std::shared_ptr<Fuehrung> fuehrung;
  std::shared_ptr<Mithoerer> mithoerer = std::make_shared<Mithoerer>();
  std::shared_ptr<Wache> wache = std::make_shared<Wache>();
  std::shared_ptr<WindowsClientProzess> client;
  int enden = 0;
  bool cursor = true;
  bool zwischenablage = false;
  bool fenster = false;
  bool konsolenwache = false;
  bool werbungUndAktualisierung = false;
  std::optional<std::string> befehle;

 private:
  TestSupport::Protokollrekorder protokoll_{TestSupport::Protokollrekorder::prozessprotokoll};
};

TEST_F(Eingabeanschluss, StartFailsWithoutBackEndMonitorsOrHooks) {
  using F = WindowsClientProzess::Startfehler;
  EXPECT_THROW(starte(false), F);
  monitore = {};
  EXPECT_THROW(starte(), F);
  monitore = einer();
  mithoerer->fehlt = true;
  EXPECT_THROW(starte(), E::Startfehler);
  EXPECT_EQ(feld("input.fail", "what"), (std::vector<std::string>{"hooks"}));
}

TEST_F(Eingabeanschluss, DebtIsRetriedOnItsScheduleAndNoMore) {
  starte();
  EXPECT_EQ(feld("display.watch", "state"), (std::vector<std::string>{"failed"}));  // the start goes on
  const auto start = alle("app.start").at(0);
  EXPECT_EQ(start.at("hooks"), "1");
  EXPECT_EQ(start.at("dpi"), "pmv2");
  EXPECT_EQ(start.at("scale"), "1.00");
  EXPECT_EQ(start.at("rects"), "0,0,1920x1080@96");
  EXPECT_EQ(start.at("sink"), "sendinput");
  client->befehl("bildschirm");  // the watch cannot post
  EXPECT_EQ(feld("display.watch", "state").back(), "unavailable");
  schuld(3);
  EXPECT_EQ(feld("input.release", "state"), (std::vector<std::string>{"debt"}));
  // Steps at 0.2, 0.7, 1.7, 3.7 and 8.7 s after the debt.
  for (const auto& [schritt, n] : std::vector<std::pair<std::chrono::milliseconds, int>>{
           {199ms, 0}, {1ms, 1}, {500ms, 2}, {1000ms, 3}, {2000ms, 4}, {4999ms, 4}, {1ms, 5}, {60s, 5}}) {
    treiber.advance(schritt);
    EXPECT_EQ(fuehrung->begleichVersuche, n) << schritt.count();
  }
  const auto zeilen = alle("input.release");
  ASSERT_EQ(zeilen.size(), 6u);
  EXPECT_EQ(zeilen[5].at("state"), "retry");
  EXPECT_EQ(zeilen[5].at("open"), "3");
  EXPECT_EQ(zeilen[5].at("try"), "5");
  EXPECT_FALSE(client->nachversuche().laeuft);
}

TEST_F(Eingabeanschluss, HeldSettledStaleAndDroppedSeries) {
  starte();
  // A held key ends the series at once; a later grant settles.
  fuehrung->haelt = true;
  schuld(2);
  treiber.advance(10s);
  EXPECT_EQ(feld("input.release", "state"), (std::vector<std::string>{"debt", "held"}));
  fuehrung->beiSchuld(E::WindowsEingabefuehrung::Getilgt{});
  EXPECT_EQ(feld("input.release", "why").back(), "grant");

  // A second debt restarts at try 1; the old series' step does nothing.
  fuehrung->haelt = false;
  schuld(1);
  treiber.advance(100ms);
  schuld(1);
  treiber.advance(150ms);  // the first series' step was due here
  EXPECT_EQ(fuehrung->begleichVersuche, 1);  // only the held step so far
  fuehrung->gelingt = true;
  treiber.advance(50ms);
  EXPECT_EQ(feld("input.release", "try").back(), "1");
  EXPECT_EQ(feld("input.release", "state").back(), "settled");

  // Local input while a step is due drops the debt and cancels the series.
  fuehrung->gelingt = false;
  fuehrung->handVerwirft = true;
  schuld(2);
  treiber.advance(10s);
  const auto z = alle("input.release").back();
  EXPECT_EQ(z.at("state"), "dropped");
  EXPECT_EQ(z.at("open"), "0");
  EXPECT_EQ(z.at("n"), "2");
  EXPECT_EQ(fuehrung->begleichVersuche, 2);
  EXPECT_FALSE(client->nachversuche().laeuft);

  // A failing injection counts what is still owed.
  fuehrung->handVerwirft = false;
  fuehrung->scheitert = true;
  schuld(4);
  treiber.advance(200ms);
  EXPECT_EQ(feld("input.release", "open").back(), "4");
}

TEST_F(Eingabeanschluss, HandWakeUpDrainsOnTheMainQueue) {
  starte();
  fuehrung->hand().melde(TrelvaniFuehrung::Geraeteklasse::zeiger, 1);  // wakes on the hook thread's behalf
  EXPECT_EQ(fuehrung->gelehrt, 0);
  treiber.runUntilIdle();
  EXPECT_EQ(fuehrung->gelehrt, 1);
}

TEST_F(Eingabeanschluss, DisplayChangesReachTheSteering) {
  starte();
  treiber.advance(5s);  // poll, nothing changed
  wache->beiAenderung("displaychange");
  treiber.runUntilIdle();
  EXPECT_EQ(feld("display.change", "changed"), (std::vector<std::string>{"0"}));
  monitore = zwei();
  treiber.advance(5s);
  auto z = alle("display.change").back();
  EXPECT_EQ(z.at("why"), "poll");
  EXPECT_EQ(z.at("changed"), "1");
  EXPECT_EQ(z.at("n"), "2");
  EXPECT_EQ(z.at("screen"), "4480x1440");
  EXPECT_EQ(z.at("scale"), "1.00");
  EXPECT_EQ(z.at("rects"), "0,0,1920x1080@96;1920,0,2560x1440@144");
  EXPECT_EQ(fuehrung->raum_.desktop, zwei());
  EXPECT_EQ(client->desktopWechsel(), 1);

  monitore = {};
  client->bildschirmeGeaendert("settingchange");
  client->bildschirmeGeaendert("dpichanged");
  EXPECT_EQ(feld("display.change", "err"), (std::vector<std::string>{"", "", "no-display"}));
  EXPECT_EQ(fuehrung->raum_.desktop, zwei());

  const auto f = [&] {
    client->meldeGesundheit();
    return alle("client.health").back();
  }();
  EXPECT_EQ(f.at("displayChanges"), "1");
  EXPECT_EQ(f.at("ptrWritten"), "7");
  EXPECT_EQ(f.at("relFailed"), "3");
  EXPECT_EQ(f.at("relOpen"), "0");
  EXPECT_EQ(f.at("deskShield"), "0");  // the desktop bridge runs, nothing shields
  EXPECT_EQ(f.at("deskDropped"), "0");
  EXPECT_EQ(f.at("hookHand"), "4");
  EXPECT_EQ(f.at("hookOwn"), "5");
  EXPECT_EQ(f.at("hookForeign"), "6");
  EXPECT_EQ(f.at("cursor"), "12,34");
  cursor = false;
  client->meldeGesundheit();
  EXPECT_EQ(alle("client.health").back().count("cursor"), 0u);  // a failed reading leaves it out
  EXPECT_EQ(client->gibAb("locked"), "no-session");
}

TEST_F(Eingabeanschluss, EndOfSessionShutsDownAndSettlesTheDebt) {
  starte();
  fuehrung->scheitert = true;
  schuld(2);
  wache->beiAenderung("endsession-app");
  treiber.runUntilIdle();
  EXPECT_EQ(feld("app.closeapp", "by"), (std::vector<std::string>{"restart-manager"}));
  EXPECT_EQ(feld("app.exit", "why"), (std::vector<std::string>{"window-endsession"}));
  const auto z = alle("input.release").back();
  EXPECT_EQ(z.at("state"), "left");
  EXPECT_EQ(z.at("why"), "exit");
  EXPECT_EQ(feld("input.hooks", "state"), (std::vector<std::string>{"stuck"}));
  EXPECT_EQ(wache->gestoppt, 0);  // the session is ending: the watch stays
  EXPECT_EQ(enden, 1);
  // Retries of the cancelled series do nothing.
  const int vorher = fuehrung->begleichVersuche;
  treiber.advance(10s);
  EXPECT_EQ(fuehrung->begleichVersuche, vorher);
}

TEST_F(Eingabeanschluss, AWatchWindowAskedToCloseEndsTheClientInOrder) {
  // What taskkill without /f does: WM_CLOSE to the watch's window.
  const struct {
    const char* klasse;
    const char* warum;
    const char* zeile;  // the watch's own log event
  } faelle[] = {
      {"TrelvaniDesktopwache", "desk-close", "desk.watch"},
      {"TrelvaniAblagewache", "clip-close", "clip.device"},
  };
  zwischenablage = true;
  int runde = 0;
  for (const auto& f : faelle) {
    starte();
    ASSERT_EQ(Win32Ersatz::Steuerung::posteAnKlasse(f.klasse, WM_CLOSE), 1) << f.klasse;
    TestSupport::bisBedient([&] { treiber.runUntilIdle(); },
                            [&] { return alle("app.exit").size() != static_cast<std::size_t>(runde); }, 10s);
    ++runde;
    ASSERT_EQ(alle("app.exit").size(), static_cast<std::size_t>(runde)) << f.klasse;
    EXPECT_EQ(alle("app.exit").back().at("why"), f.warum);
    EXPECT_EQ(enden, runde);
    // The log names the watch that was closed, then its orderly stop.
    const auto zustaende = feld(f.zeile, "state");
    ASSERT_GE(zustaende.size(), 3u) << f.klasse;
    EXPECT_EQ(std::vector<std::string>(zustaende.end() - 3, zustaende.end()),
              (std::vector<std::string>{"up", "closed", "down"}))
        << f.klasse;
    const auto zu = alle(f.zeile);
    EXPECT_EQ(zu[zu.size() - 2].at("next"), "exit");
  }
}

TEST_F(Eingabeanschluss, ADesktopWatchThatDoesNotStartHoldsInputSaysSoAndIsStartedAgain) {
  // The start and the first retry fail (each start sets two event hooks).
  Win32Ersatz::Steuerung::scheitere("SetWinEventHook", ERROR_ACCESS_DENIED, 3);
  starte();
  const auto eingabe = [&] {
    client->meldeGesundheit();
    return std::make_pair(alle("client.health").back().at("input"), alle("client.health").back().at("deskShield"));
  };
  EXPECT_EQ(alle("app.start").at(0).at("input"), "held");
  EXPECT_EQ(eingabe(), std::make_pair(std::string("held"), std::string("1")));
  // The retries run on a thread of their own and post their outcome.
  const auto zeilen = [&](std::size_t n) {
    return TestSupport::bisBedient([&] { treiber.runUntilIdle(); }, [&] { return alle("desk.watch").size() >= n; });
  };
  treiber.advance(999ms);
  EXPECT_EQ(feld("desk.watch", "state"), (std::vector<std::string>{"failed"}));
  treiber.advance(1ms);
  ASSERT_TRUE(zeilen(2));
  EXPECT_EQ(feld("desk.watch", "state"), (std::vector<std::string>{"failed", "failed"}));
  EXPECT_EQ(feld("desk.watch", "attempt"), (std::vector<std::string>{"", "1"}));
  EXPECT_EQ(eingabe().first, "held");
  treiber.advance(2s);
  ASSERT_TRUE(zeilen(3));
  EXPECT_EQ(feld("desk.watch", "state"), (std::vector<std::string>{"failed", "failed", "up"}));
  // The watch's first reading frees the bolt.
  for (int i = 0; i < 1000 && client->desktopanschluss()->abgeschirmt(); ++i) {
    treiber.runUntilIdle();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(eingabe(), std::make_pair(std::string("ready"), std::string("0")));
  treiber.advance(60s);
  EXPECT_EQ(feld("desk.watch", "state").size(), 3u);  // no more attempts
}

TEST_F(Eingabeanschluss, ShutDownStopsTheWatchesBeforeTheWindow) {
  fenster = true;
  starte();
  client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
  EXPECT_EQ(namen({"desk.watch", "ui.stop"}), (std::vector<std::string>{"desk.watch", "desk.watch", "ui.stop"}));
  EXPECT_EQ(feld("desk.watch", "state"), (std::vector<std::string>{"up", "down"}));
}

// The stops go into the chain in start order; shut-down runs them in its
// own order (the hooks stuck, the watches, the window), and when Windows
// ends the session it leaves the display watch, the desktop watch and the
// window to the end of the process. Every service this client can start is
// on, advertising and the update check among them; the console watch's stop
// is left to the client's end, which gives console events back to Windows.
TEST_F(Eingabeanschluss, ShutDownRunsTheStopsInItsOrderAndLeavesTheRest) {
  using TrelvaniWindowsNetz::Endanlass;
  namespace Endfolge = TrelvaniWindowsNetz::Endfolge;
  namespace Abbruchwache = TrelvaniWindowsEingabe::Win32Abbruchwache;
  using V = std::vector<std::string>;
  struct Fall {
    Endanlass grund;
    V namen;    // of the stops' log lines after the start's "desk.watch"
    V bleiben;  // stops still held after shut-down
    int wacheGestoppt;
    V gelaufen;  // every stop shut-down ran, in its order
  };
  Abbruchwache::gibFrei();  // a console event below waits for nothing
  for (const auto& f : std::vector<Fall>{
           {Endanlass::befehl(),
            {"input.hooks", "desk.watch", "ui.stop", "app.exit"},
            {"konsolenwache", "verbindungen", "gesundheit"},
            1,
            {"bildschirmabfrage", "kopplung", "mithoerer", "bildschirmwache", "transportwache", "aktualisierung",
             "desktopanschluss", "fenster", "werbung", "zwischenablage", "befehlsdatei"}},
           {Endanlass::sitzungsende(),
            {"input.hooks", "app.exit"},
            {"konsolenwache", "bildschirmwache", "desktopanschluss", "verbindungen", "gesundheit", "fenster"},
            0,
            {"bildschirmabfrage", "kopplung", "mithoerer", "transportwache", "aktualisierung", "werbung",
             "zwischenablage", "befehlsdatei"}}}) {
    SCOPED_TRACE(f.grund.text());
    fenster = true;
    zwischenablage = true;
    konsolenwache = true;
    werbungUndAktualisierung = true;
    befehle = ordner.path() + "/befehle-" + f.grund.text();
    wache = std::make_shared<Wache>();
    const auto vorher = namen({"desk.watch", "input.hooks", "ui.stop", "app.exit"}).size();
    const auto endenVorher = enden;
    starte();
    ASSERT_TRUE(client->bekanntmachung());
    ASSERT_TRUE(client->aktualisierung());
    EXPECT_EQ(client->haltNamen(),
              (V{"kopplung", "zwischenablage", "konsolenwache", "mithoerer", "bildschirmwache", "desktopanschluss",
                 "verbindungen", "befehlsdatei", "gesundheit", "werbung", "fenster", "transportwache",
                 "bildschirmabfrage", "aktualisierung"}));
    client->beende(f.grund);
    // The goodbye is waited for, up to a second on the client's clock.
    ASSERT_TRUE(TestSupport::bisBedient([&] { treiber.advance(10ms); }, [&] { return enden == endenVorher + 1; }));
    auto danach = namen({"desk.watch", "input.hooks", "ui.stop", "app.exit"});
    danach.erase(danach.begin(), danach.begin() + static_cast<std::ptrdiff_t>(vorher + 1));
    EXPECT_EQ(danach, f.namen);
    EXPECT_EQ(client->haltNamen(), f.bleiben);
    EXPECT_EQ(client->gelaufeneHalte(), f.gelaufen);
    // Every stop shut-down looks for was started.
    const Endfolge::Lage lage{.windowsEingabe = true,
                              .fenster = fenster,
                              .befehlsdatei = befehle.has_value(),
                              .zwischenablage = zwischenablage,
                              .werbung = true,
                              .aktualisierung = true};
    for (const auto& schritt : client->fehlendeHalte()) {
      EXPECT_FALSE(Endfolge::gilt(schritt.nur, lage)) << Endfolge::name(schritt.halt);
    }
    EXPECT_TRUE(client->fehlendeHalte().empty());
    EXPECT_EQ(wache->gestoppt, f.wacheGestoppt);
    EXPECT_FALSE(std::filesystem::exists(*befehle));
    EXPECT_EQ(alle("app.exit").back().at("why"), f.grund.text());
    EXPECT_TRUE(Abbruchwache::behandle(CTRL_C_EVENT));  // the watch still holds Windows back
    client.reset();  // what shut-down left is stopped with the client
    EXPECT_EQ(wache->gestoppt, 1);
    EXPECT_EQ(namen({"ui.stop"}).size(), alle("app.exit").size());
    EXPECT_FALSE(Abbruchwache::behandle(CTRL_C_EVENT));  // Windows' own again
  }
}

// The clipboard watch that the user switches on from the window brings its
// own stop into the chain, switching it off runs that stop, and shut-down
// finds the one that runs at its end.
TEST_F(Eingabeanschluss, TheClipboardSwitchedOnLaterHasItsOwnStop) {
  using V = std::vector<std::string>;
  const V ohne = {"mithoerer", "bildschirmwache", "desktopanschluss", "verbindungen", "gesundheit",
                  "transportwache", "bildschirmabfrage"};
  auto mit = ohne;
  mit.push_back("zwischenablage");
  starte();
  EXPECT_EQ(client->haltNamen().front(), "kopplung");
  V namen = client->haltNamen();
  namen.erase(namen.begin());
  EXPECT_EQ(namen, ohne);  // off at start: nothing to stop

  EXPECT_FALSE(client->zwischenablageGewaehlt(true));
  ASSERT_TRUE(client->ablage());
  const auto erste = client->ablage();
  EXPECT_TRUE(erste->laeuft());
  namen = client->haltNamen();
  namen.erase(namen.begin());
  EXPECT_EQ(namen, mit);

  EXPECT_FALSE(client->zwischenablageGewaehlt(false));
  EXPECT_FALSE(erste->laeuft());
  namen = client->haltNamen();
  namen.erase(namen.begin());
  EXPECT_EQ(namen, ohne);

  EXPECT_FALSE(client->zwischenablageGewaehlt(true));
  const auto zweite = client->ablage();
  ASSERT_TRUE(zweite);
  EXPECT_TRUE(zweite->laeuft());
  client->beende(TrelvaniWindowsNetz::Endanlass::befehl());
  EXPECT_FALSE(zweite->laeuft());
  const auto gelaufen = client->gelaufeneHalte();
  EXPECT_EQ(std::count(gelaufen.begin(), gelaufen.end(), "zwischenablage"), 2);  // switched off, then shut down
  EXPECT_TRUE(std::none_of(client->fehlendeHalte().begin(), client->fehlendeHalte().end(),
                           [](const auto& s) { return s.halt == TrelvaniWindowsNetz::Endfolge::zwischenablage; }));
}

TEST(Bildschirmtext, EmptyDesktop) { EXPECT_EQ(WindowsClientProzess::bildschirmText({}), ""); }

}  // namespace
