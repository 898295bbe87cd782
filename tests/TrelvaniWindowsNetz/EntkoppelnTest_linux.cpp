// Removing a paired host, from the set-up window and by a direct call, with a
// trust list on disk that can or cannot take the change: what the log, the
// console and the window say, and what a restart of the client finds.
#include <Win32.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace S = Win32Ersatz::Steuerung;
using El = TrelvaniWindowsOberflaeche::Einrichtungselement;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsNetz::WindowsClientProzess;
using namespace std::chrono_literals;

// The first 16 characters differ from the rest, so the shortened key is easy to tell from a wrong
// part of the pin. With 48 more it has the same 64 characters as the other pin.
const std::string pinAlt = std::string(16, 'a') + std::string(48, 'b');
const std::string pinBleibt = std::string(64, 'c');

// A list of two hosts, in the given version's document.
std::string liste(int version) {
  // "mac-alt" stands first, which is why the window test selects row 0. Only the version differs
  // between calls: 1 can be rewritten, 2 counts as newer and is left as it is.
  return "{\"eintraege\":[{\"name\":\"mac-alt\",\"pin\":\"" + pinAlt +
         "\",\"seit\":\"2026-01-02T03:04:05Z\"},{\"name\":\"mac-bleibt\",\"pin\":\"" + pinBleibt +
         "\",\"seit\":\"2026-01-02T03:04:06Z\"}],\"version\":" + std::to_string(version) + "}";
}

// A file that cannot be opened reads as an empty text.
std::string liesDatei(const std::string& pfad) {
  std::ifstream f(pfad, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs the client inside the test process, on a main queue that moves only when the test drives
// it, while the window has a thread of its own. Helpers that look at the window therefore have to
// serve the queue and wait for that thread. One test starts the client several times on the same
// data folder to see what lasted.
class Entkoppeln : public testing::Test {
 protected:
  // Also runs after an ASSERT has left a test early. Injected failures are lifted first so that
  // they neither disturb the shut-down nor reach the next test.
  void TearDown() override {
    S::keineFehler();
    stoppe();
  }

  void starte(TestSupport::FreiePorte& p) {
    Einstellung e("pc-entkoppeln", daten);
    e.tcpPort = p.tcp;
    e.udpPort = p.udp;
    e.oberflaeche = true;
    e.fensterBeimStart = true;
    e.sprache = TrelvaniWindowsOberflaeche::Sprache::de;
    auto d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = false;
    // The client shares its process with the test, so its request to end the process must do
    // nothing here.
    d.prozessEnde = [] {};
    d.konsole = [this](const std::string& zeile) { konsole.push_back(zeile); };
    client = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    client->starte();
  }
  void stoppe() {
    // The window is stopped before the reference is given up. Without a client this does nothing,
    // so TearDown may call it again after a test has already done so.
    if (client && client->oberflaeche()) client->oberflaeche()->stoppe();
    client.reset();
  }

  template <typename F>
  bool bis(F bedingung) {
    // The queue does not run by itself, so each round drains it and moves its clock on by 5 ms.
    // Waiting without that would never let the client's tasks run.
    return TestSupport::bisBedient(
        [this] {
          treiber.runUntilIdle();
          treiber.advance(5ms);
        },
        bedingung, 30s);
  }
  // Dereferences the lookup, so the window has to exist; entferne waits for it before the first
  // use.
  std::uintptr_t kind(El e) { return *S::kind(client->oberflaeche()->oberflaeche().fenster(), static_cast<int>(e)); }
  std::string zeigt(El e) {
    // The order counts: the queue first hands pending changes to the window, then the window's
    // thread works them off, and only then is the text read.
    treiber.runUntilIdle();
    S::warteAufFaden(kind(El::status));
    return client->oberflaeche()->oberflaeche().beschreibe().kind(e)->text;
  }
  // The host's key as the window lists it.
  std::string schluesselAlt() { return pinAlt.substr(0, 16); }

  // Removes "mac-alt": with the window's list and button, or by the call
  // the window's order makes.
  void entferne(bool imFenster) {
    if (imFenster) {
      ASSERT_TRUE(bis([&] { return client->oberflaeche()->fensterDa(); }));
      S::warteAufFaden(kind(El::status));
      S::waehle(kind(El::gekoppelteListe), 0);
      S::klicke(kind(El::entfernen));
      S::klicke(kind(El::entfernen));  // the second click confirms
      // The click reaches the client by way of the window's thread and the main queue, so its
      // result has to be waited for. Callers empty the recorder beforehand, or an older entry
      // would end the wait at once.
      ASSERT_TRUE(bis([&] { return protokoll.letztes("trust.remove").has_value(); }));
    } else {
      // True means that the host was removed for this run. It comes back true even when the change
      // could not be saved.
      EXPECT_TRUE(client->entkopple(schluesselAlt()));
    }
  }

  std::vector<std::string> gekoppelt() {
    std::vector<std::string> namen;
    for (const auto& r : client->gekoppelteRechner()) namen.push_back(r.name);
    return namen;
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  const std::string daten = ordner.path() + "/daten";
  const std::string datei = daten + "/vertrauen.json";
  const std::string adressen = daten + "/" + TrelvaniWindowsNetz::Adressablage::dateiname;
  // The second set is for the restart, which so does not depend on the first run's ports being
  // free again.
  TestSupport::FreiePorte ports, spaeter;
  Trelvani::MainQueueTestDriver treiber;
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  std::vector<std::string> konsole;
  // Declared last and so destroyed first: its console hook writes into konsole, and it works on
  // the queue of treiber.
  std::shared_ptr<WindowsClientProzess> client;
};

}  // namespace

TEST_F(Entkoppeln, ARemovalThatCannotBeSavedSaysSoEverywhereAndTheHostIsTrustedAgainAfterARestart) {
  // The reason appears in three forms: a short word for the log, a console text that names the
  // file, and a window text that speaks of Macs and leaves the file name out.
  const struct {
    const char* fall;
    int version;
    bool schreibenScheitert;
    const char* why;
    const char* konsolenGrund;
    const char* fensterGrund;
  } faelle[] = {
      {"newer version on disk", 2, false, "newer-version",
       "die Liste der gekoppelten Rechner (vertrauen.json) stammt von einer neueren Version und wird nicht "
       "überschrieben",
       "die Liste der gekoppelten Macs stammt von einer neueren Version und wird nicht überschrieben"},
      {"the write fails", 1, true, "write-failed",
       "die Liste der gekoppelten Rechner (vertrauen.json) ließ sich im Datenordner nicht speichern",
       "die Liste der gekoppelten Macs ließ sich nicht speichern"},
  };
  for (const auto& f : faelle) {
    for (const bool imFenster : {true, false}) {
      SCOPED_TRACE(std::string(f.fall) + (imFenster ? ", in the window" : ", by call"));
      // Each pass begins with a fresh folder, so nothing saved or left over by the pass before can
      // decide its result.
      std::filesystem::remove_all(daten);
      std::filesystem::create_directories(daten);
      const std::string vorher = liste(f.version);
      std::ofstream(datei, std::ios::binary) << vorher;
      // The address the host came from keeps its slots for the next start.
      const std::string adressenVorher =
          TrelvaniWindowsNetz::Adressablage::kodiere({{"192.0.2.7", {pinAlt}}, {"192.0.2.8", {pinBleibt}}});
      std::ofstream(adressen, std::ios::binary) << adressenVorher;
      starte(ports);
      konsole.clear();  // past the start line
      protokoll.vergiss();
      // A list of a newer version is still read and its hosts are trusted; it is only not written
      // back.
      ASSERT_EQ(gekoppelt(), (std::vector<std::string>{"mac-alt", "mac-bleibt"}));

      // The rename onto the list fails, as on a full or read-only disk.
      if (f.schreibenScheitert) S::scheitere("MoveFileExW", ERROR_ACCESS_DENIED, 1000);
      entferne(imFenster);
      // Lifted before the client stops, so writing would work again from here on. The unchanged
      // list below then shows that stopping does not quietly save the removal after all.
      S::keineFehler();

      const auto entfernt = protokoll.letztes("trust.remove");
      ASSERT_TRUE(entfernt);
      // Compares the complete set of fields. "unsaved" comes with the reason and with how long the
      // removal holds.
      EXPECT_EQ(*entfernt, (TestSupport::Protokollrekorder::Felder{{"dev", "mac-alt"},
                                                                   {"pin", schluesselAlt()},
                                                                   {"result", "unsaved"},
                                                                   {"why", f.why},
                                                                   {"holds", "until-exit"}}));
      // The comparison with a list of one entry also rules out a second console line about the
      // same removal.
      EXPECT_EQ(konsole, (std::vector<std::string>{std::string("Nicht gespeichert: „mac-alt“ ist nur entfernt, bis "
                                                               "dieses Programm endet: ") +
                                                   f.konsolenGrund +
                                                   ". Nach einem Neustart ist dieser Rechner wieder gekoppelt."}));
      EXPECT_EQ(zeigt(El::annahme), std::string("Nicht gespeichert: „mac-alt“ ist entfernt. Das gilt nur, bis "
                                                "Trelvani endet: ") +
                                        f.fensterGrund + ". Nach einem Neustart ist dieser Mac wieder gekoppelt.");
      EXPECT_EQ(gekoppelt(), std::vector<std::string>{"mac-bleibt"});  // gone for this run

      stoppe();
      // Compared byte for byte, so even rewriting the same entries in another layout would fail.
      EXPECT_EQ(liesDatei(datei), vorher);
      EXPECT_EQ(liesDatei(adressen), adressenVorher);
      starte(spaeter);
      // The restart reads the untouched list, and the host removed for the last run is paired
      // again, as the messages announced.
      EXPECT_EQ(gekoppelt(), (std::vector<std::string>{"mac-alt", "mac-bleibt"}));
      stoppe();
    }
  }
}

TEST_F(Entkoppeln, ASavedRemovalSaysOkAndLastsAcrossARestart) {
  for (const bool imFenster : {true, false}) {
    SCOPED_TRACE(imFenster ? "in the window" : "by call");
    std::filesystem::remove_all(daten);
    std::filesystem::create_directories(daten);
    std::ofstream(datei, std::ios::binary) << liste(1);
    starte(ports);
    konsole.clear();  // past the start line
    protokoll.vergiss();
    entferne(imFenster);
    // A saved removal carries neither a reason nor a limit, so extra fields would fail here.
    EXPECT_EQ(protokoll.letztes("trust.remove"),
              (TestSupport::Protokollrekorder::Felder{{"dev", "mac-alt"}, {"pin", schluesselAlt()}, {"result", "ok"}}));
    EXPECT_TRUE(konsole.empty());
    EXPECT_EQ(zeigt(El::annahme).find("Nicht gespeichert"), std::string::npos);
    stoppe();
    starte(spaeter);
    // Read by a new client from the same folder, so the removal must have reached the disk and not
    // just the first client's memory.
    EXPECT_EQ(gekoppelt(), std::vector<std::string>{"mac-bleibt"});
    stoppe();
  }
}
