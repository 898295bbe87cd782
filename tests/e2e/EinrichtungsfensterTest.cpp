// The client with its set-up window in this process, over the stand-in, and
// the built host simulator as a separate process: the pairing question shows
// the simulator's code, a command posted by another window does not confirm
// it, a click on the button does; the autostart box writes the registry; the
// tray menu's quit ends the client in order.
#include <gtest/gtest.h>

#include <Win32.h>

#include <regex>
#include <thread>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Programmlauf.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace S = Win32Ersatz::Steuerung;
using El = TrelvaniWindowsOberflaeche::Einrichtungselement;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsNetz::WindowsClientProzess;
using namespace std::chrono_literals;

class Einrichtungsfenster : public testing::Test {
 protected:
  void SetUp() override {
    Einstellung e("pc-fenster", ordner.path() + "/daten");
    e.tcpPort = ports.tcp;
    e.udpPort = ports.udp;
    e.oberflaeche = true;
    e.fensterBeimStart = true;
    e.sprache = TrelvaniWindowsOberflaeche::Sprache::de;
    e.zahlencodeInsProtokoll = true;
    auto d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = false;
    d.prozessEnde = [this] { ++enden; };
    client = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    client->starte();
  }
  void TearDown() override {
    if (client && client->oberflaeche()) client->oberflaeche()->stoppe();
    client.reset();
  }

  template <typename F>
  bool bis(F bedingung, std::chrono::seconds frist = 30s) {
    // The client's clock follows the real one, as in a running program.
    return TestSupport::bisBedient(
        [this] {
          treiber.runUntilIdle();
          treiber.advance(5ms);
        },
        bedingung, frist);
  }
  std::uintptr_t fenster() { return client->oberflaeche()->oberflaeche().fenster(); }
  std::uintptr_t kind(El e) { return *S::kind(fenster(), static_cast<int>(e)); }
  TrelvaniWindowsOberflaeche::Win32Oberflaeche::Kindbeschreibung zeigt(El e) {
    S::warteAufFaden(kind(El::status));
    const auto b = client->oberflaeche()->oberflaeche().beschreibe();
    return *b.kind(e);
  }

  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  TestSupport::FreiePorte ports;
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<WindowsClientProzess> client;
  std::atomic<int> enden{0};
};

TEST_F(Einrichtungsfenster, PairingThroughTheWindowAutostartAndQuitFromTheTray) {
  ASSERT_TRUE(bis([&] { return client->kopplung()->stand().offen; })) << "the open window opens pairing";
  EXPECT_TRUE(zeigt(El::annahme).sichtbar);

  std::vector<std::string> a = {"--ziel=127.0.0.1", "--ziel-name=pc-fenster", "--name=mac-fenster",
                                "--daten=" + ordner.path() + "/probe", "--spiegeln", "--zahlencode-ins-protokoll",
                                "--koppeln"};
  for (auto& s : ports.schalter()) a.push_back(s);
  TestSupport::Programmlauf probe(TRELVANI_PROBEHOST, ordner.path() + "/probe-lauf", a,
                                  {{"LOCALAPPDATA", ordner.path() + "/lokal-probe"}, {"LANG", "C"}});
  ASSERT_TRUE(bis([&] { return zeigt(El::stimmt).sichtbar; }, 60s)) << probe.fehler();
  std::string code;
  ASSERT_TRUE(bis([&] {
    const auto aus = probe.aus();
    std::smatch treffer;
    if (!std::regex_search(aus, treffer, std::regex("Zahlencode: ([0-9]{6})"))) return false;
    code = treffer[1];
    return true;
  })) << probe.aus();
  EXPECT_EQ(zeigt(El::kopplungZahl).text, code.substr(0, 3) + " " + code.substr(3));
  EXPECT_NE(zeigt(El::kopplungFrage).text.find("mac-fenster"), std::string::npos);

  // Past the second of thought, another window posts the button's command.
  std::this_thread::sleep_for(1100ms);
  PostMessageW(reinterpret_cast<HWND>(fenster()), WM_COMMAND, MAKEWPARAM(1013, BN_CLICKED), 0);
  S::warteAufFaden(kind(El::status));
  treiber.runUntilIdle();
  EXPECT_TRUE(zeigt(El::stimmt).sichtbar);
  EXPECT_TRUE(client->vertrauen()->eintraege().empty());

  S::klicke(kind(El::stimmt));
  ASSERT_TRUE(bis([&] { return !client->vertrauen()->eintraege().empty(); }, 60s)) << probe.fehler() << protokoll.text();
  ASSERT_TRUE(bis([&] { return probe.fehler().find("probe.summary") != std::string::npos; }, 60s)) << probe.fehler();
  EXPECT_EQ(probe.warte(20s), 0) << probe.fehler();
  ASSERT_TRUE(bis([&] { return zeigt(El::gekoppelteListe).sichtbar; }));
  EXPECT_FALSE(zeigt(El::stimmt).sichtbar);
  EXPECT_EQ(zeigt(El::annahme).text, "Gekoppelt mit „mac-fenster“.");

  // The autostart box: on, read back into the window, and off again.
  S::klicke(kind(El::autostart));
  ASSERT_TRUE(bis([&] { return zeigt(El::autostart).gesetzt; }));
  const auto wert = S::registrierwert("HKCU", L"Software\\TrelvaniTest", L"Trelvani");
  ASSERT_TRUE(wert);
  EXPECT_NE(wert->find(L"--autostart"), std::wstring::npos);
  S::klicke(kind(El::autostart));
  ASSERT_TRUE(bis([&] { return !zeigt(El::autostart).gesetzt; }));
  EXPECT_EQ(S::registrierwert("HKCU", L"Software\\TrelvaniTest", L"Trelvani"), std::nullopt);

  // Quit from the tray menu: the window goes, then the process ends.
  S::menueWahl(202);
  S::symbolEreignis(0x7B, 10, 10);
  ASSERT_TRUE(bis([&] { return enden.load() == 1; })) << "the client ends";
  EXPECT_EQ(protokoll.namen({"ui.quit", "ui.stop", "app.exit"}),
            (std::vector<std::string>{"ui.quit", "ui.stop", "app.exit"}));
  EXPECT_TRUE(S::infobereich().empty());
}

}  // namespace
