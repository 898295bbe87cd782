// The window bridge on the main thread: the orders it carries out, what it
// logs, and the state it pushes to the window (read back through the
// window's description).
#include "TrelvaniWindowsNetz/Oberflaeche/Oberflaechenanschluss.h"

#include <Win32.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Speicher/Fensterdatei.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace Protokoll = TrelvaniLeitung::Protokoll;
namespace O = TrelvaniWindowsOberflaeche;
namespace S = Win32Ersatz::Steuerung;
using A = O::Einrichtungsauftrag;
using El = O::Einrichtungselement;
using TrelvaniWindowsNetz::Oberflaechenanschluss;

class Werte : public O::Registrierwerte {
 public:
  std::optional<std::string> lies(const std::string& name) const override {
    auto it = daten.find(name);
    return it == daten.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void schreibe(const std::string& name, const std::string& wert) override { daten[name] = wert; }
  void loesche(const std::string& name) override { daten.erase(name); }
  std::map<std::string, std::string> daten;
};

class Fensteranschluss : public testing::Test {
 protected:
  void TearDown() override {
    if (anschluss) anschluss->stoppe();
    anschluss.reset();
  }
  static std::string felderText(const Protokoll::Felder& f) {
    std::string t;
    for (const auto& [k, v] : f) t += " " + k + "=" + v;
    return t;
  }
  void baue(bool installer = false, O::Clienteinstellungen gespeichert = {}, bool gesperrt = false) {
    Oberflaechenanschluss::Angaben a;
    a.name = "Büro";
    a.datenOrdner = ordner.path() + "/daten";
    a.einstellungen = O::Clienteinstellungen{false, TrelvaniWindowsRegeln::KommandoZiel::strg};
    a.gespeichert = gespeichert;
    a.gespeichertGesperrt = gesperrt;
    a.autostartSchluessel = "Software\\TrelvaniTest";
    a.autostartVomInstaller = installer;
    a.sprache = O::Sprache::de;
    a.werte = werte;
    a.programm = "C:\\Apps\\client.exe";
    anschluss = Oberflaechenanschluss::erzeuge(treiber.queue, a);
    anschluss->starte(false);
  }
  // The events since the last call, as "name key=value ...".
  std::vector<std::string> ereignisse() {
    std::vector<std::string> zeilen;
    for (const auto& e : protokoll_.entnimm()) zeilen.push_back(e.name + felderText(e.felder));
    return zeilen;
  }
  O::Win32Oberflaeche::Kindbeschreibung zeigt(El e) {
    auto& o = anschluss->oberflaeche();
    S::warteAufFaden(*S::kind(o.fenster(), static_cast<int>(El::status)));
    return *o.beschreibe().kind(e);
  }

  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path() + "/maschine"};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<Werte> werte = std::make_shared<Werte>();
  std::shared_ptr<Oberflaechenanschluss> anschluss;

 private:
  TestSupport::Protokollrekorder protokoll_{TestSupport::Protokollrekorder::prozessprotokoll};
};

TEST_F(Fensteranschluss, SettingsAreSavedLoggedAndShown) {
  baue();
  bool wartetAntwort = true;
  std::vector<bool> ablage;
  anschluss->beiZwischenablage = [&](bool an) {
    ablage.push_back(an);
    return wartetAntwort;
  };
  std::optional<TrelvaniWindowsRegeln::KommandoZiel> kommando;
  anschluss->beiKommando = [&](auto k) { kommando = k; };
  ereignisse();

  anschluss->fuehreAus(A::setzeZwischenablage(true));
  anschluss->fuehreAus(A::setzeKommando(TrelvaniWindowsRegeln::KommandoZiel::windowsTaste));
  anschluss->fuehreAus(A::setzeAutostart(true));
  EXPECT_EQ(ereignisse(), (std::vector<std::string>{"ui.setting id=clipboard on=1 saved=1",
                                                    "ui.setting id=cmd saved=1 to=win",
                                                    "ui.setting id=autostart state=an want=1"}));
  EXPECT_EQ(ablage, std::vector<bool>{true});
  EXPECT_EQ(kommando, TrelvaniWindowsRegeln::KommandoZiel::windowsTaste);
  EXPECT_EQ(TrelvaniWindowsNetz::Fensterdatei::lade(ordner.path() + "/daten").werte,
            (O::Clienteinstellungen{true, TrelvaniWindowsRegeln::KommandoZiel::windowsTaste}));
  EXPECT_EQ(werte->daten.at("Trelvani"), "\"C:\\Apps\\client.exe\" --autostart");
  EXPECT_TRUE(zeigt(El::zwischenablage).gesetzt);
  EXPECT_EQ(zeigt(El::zwischenablageHinweis).text, "Gilt ab der nächsten Verbindung mit dem Mac.");
  EXPECT_TRUE(zeigt(El::kommandoWindows).gesetzt);
  EXPECT_TRUE(zeigt(El::autostart).gesetzt);
  // The session ends: the waiting note goes.
  anschluss->verbunden(std::nullopt);
  EXPECT_EQ(zeigt(El::zwischenablageHinweis).text, "");
}

TEST_F(Fensteranschluss, AChangeInTheWindowKeepsTheFilesChoiceThatASwitchOverrode) {
  // Saved: clipboard on; this run: off by its switch. Changing the command
  // key saves it beside the file's clipboard choice, not the switch's.
  using K = TrelvaniWindowsRegeln::KommandoZiel;
  baue(false, O::Clienteinstellungen{true, K::strg});
  anschluss->fuehreAus(A::setzeKommando(K::windowsTaste));
  EXPECT_EQ(TrelvaniWindowsNetz::Fensterdatei::lade(ordner.path() + "/daten").werte, (O::Clienteinstellungen{true, K::windowsTaste}));
  EXPECT_EQ(anschluss->einstellungen(), (O::Clienteinstellungen{false, K::windowsTaste}));
  EXPECT_FALSE(zeigt(El::zwischenablage).gesetzt);
  // The choice made in the window itself is saved and in force.
  anschluss->fuehreAus(A::setzeZwischenablage(false));
  EXPECT_EQ(TrelvaniWindowsNetz::Fensterdatei::lade(ordner.path() + "/daten").werte, (O::Clienteinstellungen{false, K::windowsTaste}));
}

TEST_F(Fensteranschluss, AChoiceBackToTheDefaultIsSavedOverTheFilesUnknownValue) {
  using K = TrelvaniWindowsRegeln::KommandoZiel;
  const std::string daten = ordner.path() + "/daten";
  const auto inhalt = [&] {
    std::ifstream f(daten + "/einstellungen.json");
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  baue(false, *O::Clienteinstellungen::lies(R"({"kommando":"alt","zwischenablage":null})"));
  anschluss->fuehreAus(A::setzeKommando(K::windowsTaste));
  EXPECT_EQ(inhalt(), R"({"kommando":"win","zwischenablage":null})");
  anschluss->fuehreAus(A::setzeKommando(K::strg));
  EXPECT_EQ(inhalt(), R"({"kommando":"strg","zwischenablage":null})");
  anschluss->fuehreAus(A::setzeZwischenablage(true));
  anschluss->fuehreAus(A::setzeZwischenablage(false));
  EXPECT_EQ(inhalt(), R"({"kommando":"strg","zwischenablage":false})");
}

TEST_F(Fensteranschluss, ASettingsFileThatCouldNotBeReadIsNeverWrittenOver) {
  const std::string datei = ordner.path() + "/daten/einstellungen.json";
  std::filesystem::create_directories(datei + "/drin");  // a folder in the file's place
  baue(false, {}, true);
  ereignisse();
  anschluss->fuehreAus(A::setzeZwischenablage(true));
  EXPECT_EQ(ereignisse(), (std::vector<std::string>{"ui.settings.save.skip why=unreadable-kept",
                                                    "ui.setting id=clipboard on=1 saved=0"}));
  EXPECT_TRUE(std::filesystem::is_directory(datei + "/drin"));
  EXPECT_TRUE(zeigt(El::zwischenablage).gesetzt);  // in force all the same
}

TEST_F(Fensteranschluss, TheInstallersEntryIsNeverChanged) {
  werte->daten["Trelvani"] = "\"C:\\Apps\\client.exe\" --autostart";
  baue(true);
  ereignisse();
  anschluss->fuehreAus(A::setzeAutostart(false));
  EXPECT_TRUE(ereignisse().empty());
  EXPECT_EQ(werte->daten.size(), 1u);
  EXPECT_FALSE(zeigt(El::autostart).bedienbar);
  EXPECT_EQ(zeigt(El::autostartHinweis).text,
            "Startet bei jeder Anmeldung an diesem PC, eingerichtet bei der Installation.");
}

TEST_F(Fensteranschluss, AcceptanceRefusalsUnpairingQuitAndAddresses) {
  baue();
  struct Fall {
    std::optional<std::string> antwort;
    bool offen;
    const char* gezeigt;
  };
  const Fall faelle[] = {
      {std::string("locked"), true, "Koppeln geht nur bei entsperrtem Bildschirm."},
      {std::string("not-ready"), true, "Koppeln ist gerade nicht möglich."},
      {std::nullopt, true, "Koppeln ist gerade nicht möglich."},  // accepted: nothing pushed here
      {std::string("locked"), false, "Koppeln ist gerade nicht möglich."},
  };
  for (const auto& f : faelle) {
    anschluss->beiAnnahme = [&](bool) { return f.antwort; };
    anschluss->fuehreAus(A::setzeAnnahme(f.offen));
    EXPECT_EQ(zeigt(El::annahme).text, f.gezeigt);
  }
  anschluss->bereitschaft(false, std::nullopt);
  EXPECT_EQ(zeigt(El::annahme).text, "");
  anschluss->bereitschaft(true, std::nullopt);
  EXPECT_EQ(zeigt(El::annahme).text, "Bereit zum Koppeln: am Mac „Einrichtung“ öffnen und diesen Rechner koppeln.");

  std::vector<O::GekoppelterRechner> liste = {{"Mac", "k1"}};
  anschluss->gekoppelte = [&] { return liste; };
  anschluss->beiEntkopple = [&](const std::string&) { return false; };
  ereignisse();
  anschluss->fuehreAus(A::entkopple("k1"));
  anschluss->fuehreAus(A::adresseGeoeffnet(false, -1));
  bool beendet = false;
  anschluss->beiBeenden = [&] { beendet = true; };
  anschluss->fuehreAus(A::beende());
  EXPECT_EQ(ereignisse(), (std::vector<std::string>{"ui.unpair result=none", "update.open code=-1 result=failed via=browser",
                                                    "ui.quit"}));
  EXPECT_TRUE(beendet);
  EXPECT_EQ(zeigt(El::gekoppelteListe).stelle.breite, 404);  // the list pushed again, now placed
}

TEST_F(Fensteranschluss, APairingThatWasNotSavedSaysInTheWindowThatItHoldsOnlyForThisRun) {
  baue();
  const struct {
    std::optional<TrelvaniLeitung::Ungesichert> ungesichert;
    const char* gezeigt;
  } faelle[] = {
      {std::nullopt, "Gekoppelt mit „mac-neu“."},
      {TrelvaniLeitung::Ungesichert::schreibfehler,
       "Nicht gespeichert: gekoppelt mit „mac-neu“. Das gilt nur, bis Trelvani endet: die Liste der gekoppelten "
       "Macs ließ sich nicht speichern."},
      {TrelvaniLeitung::Ungesichert::neuereVersion,
       "Nicht gespeichert: gekoppelt mit „mac-neu“. Das gilt nur, bis Trelvani endet: die Liste der gekoppelten "
       "Macs stammt von einer neueren Version und wird nicht überschrieben."},
      {std::nullopt, "Gekoppelt mit „mac-neu“."},  // a later pairing that was saved
  };
  for (const auto& f : faelle) {
    anschluss->gekoppelt("mac\xe2\x80\xa8-neu\xe2\x80\x8b", f.ungesichert);  // separator and zero width space left out
    EXPECT_EQ(zeigt(El::annahme).text, f.gezeigt);
  }
}

TEST_F(Fensteranschluss, ARemovalThatWasNotSavedSaysSoWhereThePairingLineStands) {
  baue();
  anschluss->entkoppeltUngesichert("mac\xe2\x80\x8b-alt", TrelvaniLeitung::Ungesichert::schreibfehler);
  EXPECT_EQ(zeigt(El::annahme).text,
            "Nicht gespeichert: „mac-alt“ ist entfernt. Das gilt nur, bis Trelvani endet: die Liste der gekoppelten "
            "Macs ließ sich nicht speichern. Nach einem Neustart ist dieser Mac wieder gekoppelt.");
  // A later pairing takes the line over, and the removal's note does not come back.
  anschluss->gekoppelt("mac-neu", std::nullopt);
  EXPECT_EQ(zeigt(El::annahme).text, "Gekoppelt mit „mac-neu“.");
  anschluss->entkoppeltUngesichert("mac-neu", TrelvaniLeitung::Ungesichert::neuereVersion);
  EXPECT_EQ(zeigt(El::annahme).text,
            "Nicht gespeichert: „mac-neu“ ist entfernt. Das gilt nur, bis Trelvani endet: die Liste der gekoppelten "
            "Macs stammt von einer neueren Version und wird nicht überschrieben. Nach einem Neustart ist dieser Mac "
            "wieder gekoppelt.");
}

TEST_F(Fensteranschluss, ConnectionAndFocus) {
  baue();
  anschluss->fokus(true);
  EXPECT_EQ(zeigt(El::status).text, "Wartet auf den steuernden Mac.");
  anschluss->verbunden(std::string("Mac"));
  EXPECT_EQ(zeigt(El::status).text, "Wird gerade gesteuert.");
  anschluss->fokus(false);
  EXPECT_EQ(zeigt(El::status).text, "Verbunden.");
  anschluss->verbunden(std::nullopt);
  anschluss->verbunden(std::string("Mac"));
  EXPECT_EQ(zeigt(El::status).text, "Verbunden.");  // the focus went with the session
  anschluss->abschirmung(TrelvaniWindowsRegeln::Abschirmgrund::sitzungGesperrt);
  EXPECT_EQ(zeigt(El::hinweis).text,
            "Dieser Rechner ist gesperrt. Der Mac kann ihn erst nach dem Entsperren steuern.");
  anschluss->neueVersion(O::NeueVersion{"2.0", "https://x"});
  EXPECT_EQ(zeigt(El::aktualisierung).text, "Neue Version 2.0 verfügbar.");
}

TEST_F(Fensteranschluss, AFailedWindowIsLoggedAndTheClientGoesOn) {
  S::scheitere("CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY);
  baue();
  const auto e = ereignisse();
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front(), "ui.start err=CreateWindowEx fehler=8 state=failed");
  EXPECT_FALSE(anschluss->fensterDa());
  anschluss->verbunden(std::string("Mac"));  // dropped, not piled up
  S::keineFehler();
}

}  // namespace
