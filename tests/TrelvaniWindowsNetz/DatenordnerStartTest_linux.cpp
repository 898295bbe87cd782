// What the client's start does with the data folder it finds and says to
// the user: a folder open to others is closed, and a replaced identity or a
// trust list, settings or address file set aside is told once on the
// console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/FreiePorte.h"
#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace fs = std::filesystem;
namespace Protokoll = TrelvaniLeitung::Protokoll;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsNetz::WindowsClientProzess;

class Datenordnerstart : public testing::Test {
 protected:
  void TearDown() override { client.reset(); }

  void starte(std::optional<TrelvaniWindowsNetz::Fensterdatei::Unlesbar> einstellungen = std::nullopt) {
    client.reset();
    zeilen.clear();
    Einstellung e("buero", daten.string());
    e.tcpPort = ports.tcp;
    e.udpPort = ports.udp;
    e.oberflaeche = einstellungen.has_value();
    e.fensterBeimStart = e.oberflaeche;
    e.sprache = TrelvaniWindowsOberflaeche::Sprache::de;
    e.fensterdateiUnlesbar = std::move(einstellungen);
    auto d = WindowsClientProzess::Dienste::vorgabe();
    d.konsolenwache = false;
    d.prozessEnde = [] {};
    d.konsole = [this](const std::string& zeile) { zeilen.push_back(zeile); };
    client = std::make_shared<WindowsClientProzess>(std::move(e), treiber.queue, std::move(d));
    client->starte();
  }
  // The console lines before the start line that hold the text.
  std::vector<std::string> vorDemStart(const std::string& text) const {
    std::vector<std::string> gefunden;
    for (const auto& z : zeilen) {
      if (z.find("läuft:") != std::string::npos) return gefunden;
      if (z.find(text) != std::string::npos) gefunden.push_back(z);
    }
    ADD_FAILURE() << "no start line";
    return gefunden;
  }
  static unsigned modus(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
  }
  std::vector<Protokoll::Felder> alle(const std::string& name) { return protokoll.zeilen(name); }
  // The text of the window's note.
  std::string fensterhinweis() {
    auto& o = client->oberflaeche()->oberflaeche();
    Win32Ersatz::Steuerung::warteAufFaden(
        *Win32Ersatz::Steuerung::kind(o.fenster(), static_cast<int>(TrelvaniWindowsOberflaeche::Einrichtungselement::status)));
    return o.beschreibe().kind(TrelvaniWindowsOberflaeche::Einrichtungselement::hinweis)->text;
  }

  TestSupport::TempDir ordner;
  const fs::path daten = fs::path(ordner.path()) / "daten";
  const fs::path maschine = fs::path(ordner.path()) / "maschine";
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.string()};
  TestSupport::FreiePorte ports;
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<WindowsClientProzess> client;
  std::vector<std::string> zeilen;
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
};

}  // namespace

TEST_F(Datenordnerstart, AFolderOpenToOthersIsClosedBeforeAnythingIsRead) {
  for (const unsigned offen : {0777u, 0755u}) {
    fs::remove_all(daten);
    fs::create_directories(daten);
    ASSERT_EQ(::chmod(daten.c_str(), offen), 0);
    starte();
    EXPECT_EQ(modus(daten), 0700u) << std::oct << offen;
    const auto ereignisse = alle("data.folder");
    ASSERT_FALSE(ereignisse.empty());
    EXPECT_EQ(ereignisse.back(), (Protokoll::Felder{{"result", "tightened"}, {"mode", offen == 0777u ? "0777" : "0755"}}));
    EXPECT_TRUE(vorDemStart("Achtung").empty()) << "closing the user's own folder needs no word";
  }
  // A folder already the user's alone is not mentioned.
  const auto vorher = alle("data.folder").size();
  starte();
  EXPECT_EQ(alle("data.folder").size(), vorher);
}

TEST_F(Datenordnerstart, AReplacedIdentityAndSetAsideFilesAreToldOnceWithWhatTheyMean) {
  starte();
  EXPECT_TRUE(vorDemStart("Achtung").empty());
  // The key that sealed the identity is gone (a new profile, or a restart
  // that cleared it), and the trust list no longer decodes.
  client.reset();
  ASSERT_TRUE(fs::remove(maschine / "datenschutz.schluessel"));
  std::ofstream(daten / "vertrauen.json") << "{kaputt";
  starte(TrelvaniWindowsNetz::Fensterdatei::Unlesbar{"content", "einstellungen.unlesbar-20261219T180000Z.json"});

  const auto ersetzt = alle("identity.store");
  ASSERT_FALSE(ersetzt.empty());
  EXPECT_EQ(ersetzt.back().at("result"), "recreated");
  EXPECT_EQ(ersetzt.back().at("why"), "unseal-13");
  const auto identitaet = vorDemStart("identitaet.json");
  ASSERT_EQ(identitaet.size(), 1u);
  EXPECT_NE(identitaet[0].find("why=unseal-13"), std::string::npos) << identitaet[0];
  EXPECT_NE(identitaet[0].find("identitaet.unlesbar-"), std::string::npos) << identitaet[0];
  EXPECT_NE(identitaet[0].find("gekoppelte Macs müssen neu gekoppelt werden"), std::string::npos) << identitaet[0];
  const auto vertrauen = vorDemStart("vertrauen.json");
  ASSERT_EQ(vertrauen.size(), 1u);
  EXPECT_NE(vertrauen[0].find("neu gekoppelt"), std::string::npos) << vertrauen[0];
  const auto einstellungen = vorDemStart("einstellungen.json");
  ASSERT_EQ(einstellungen.size(), 1u);
  EXPECT_NE(einstellungen[0].find("einstellungen.unlesbar-20261219T180000Z.json"), std::string::npos) << einstellungen[0];
  // The open window says the weightiest of it.
  EXPECT_EQ(fensterhinweis(), TrelvaniWindowsOberflaeche::Texte{TrelvaniWindowsOberflaeche::Sprache::de}.text(
                                  TrelvaniWindowsOberflaeche::Textschluessel::ablageIdentitaetErsetzt));

  // The next start finds everything in order and says nothing of it.
  starte();
  EXPECT_TRUE(vorDemStart("Achtung").empty());
  EXPECT_TRUE(vorDemStart(".json").empty());
}

namespace {

std::string inhalt(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> namenIn(const fs::path& ordner, const std::string& anfang) {
  std::vector<std::string> namen;
  for (const auto& e : fs::directory_iterator(ordner)) {
    const auto n = e.path().filename().string();
    if (n.starts_with(anfang)) namen.push_back(n);
  }
  return namen;
}

}  // namespace

// A trust list set aside as damaged says nothing of the hosts trusted
// before: their kept addresses stay, in memory and in the file, for whoever
// puts the list back. Against a list that was read, the same start prunes.
TEST_F(Datenordnerstart, ASetAsideTrustListPrunesNoKeptAddress) {
  namespace Adressablage = TrelvaniWindowsNetz::Adressablage;
  const std::string pin(64, 'a');
  const std::string adressen = Adressablage::kodiere({{"192.0.2.7", {pin}}, {"192.0.2.8", {}}});
  const std::string eintrag = R"({"name":"mac","pin":")" + pin + R"(","seit":"2026-01-02T03:04:05Z"})";
  struct Fall {
    const char* was;
    std::string liste;
  };
  for (const auto& f : std::vector<Fall>{
           {"garbage", "{kaputt"},
           {"truncated", R"({"eintraege":[)" + eintrag.substr(0, 30)},
           {"wrong types", R"({"eintraege":{"mac":1},"version":1})"},
           {"bad pin", R"({"eintraege":[{"name":"mac","pin":7,"seit":"2026-01-02T03:04:05Z"}],"version":1})"},
       }) {
    SCOPED_TRACE(f.was);
    client.reset();
    fs::remove_all(daten);
    fs::create_directories(daten);
    std::ofstream(daten / "vertrauen.json", std::ios::binary) << f.liste;
    std::ofstream(daten / Adressablage::dateiname, std::ios::binary) << adressen;
    const auto vorher = alle("trust.addrs").size();
    starte();
    EXPECT_EQ(namenIn(daten, "vertrauen.unlesbar-").size(), 1u);
    EXPECT_TRUE(client->handschlagBewaehrt("192.0.2.7"));
    EXPECT_TRUE(client->handschlagBewaehrt("192.0.2.8"));
    EXPECT_EQ(inhalt(daten / Adressablage::dateiname), adressen);
    const auto addrs = alle("trust.addrs");
    ASSERT_EQ(addrs.size(), vorher + 1);
    EXPECT_EQ(addrs.back(), (Protokoll::Felder{{"entries", "2"}, {"state", "ok"}, {"writable", "1"}}));
  }

  client.reset();
  fs::remove_all(daten);
  fs::create_directories(daten);
  std::ofstream(daten / "vertrauen.json", std::ios::binary)
      << R"({"eintraege":[{"name":"mac","pin":")" + std::string(64, 'b') + R"(","seit":"2026-01-02T03:04:05Z"}],"version":1})";
  std::ofstream(daten / Adressablage::dateiname, std::ios::binary) << adressen;
  starte();
  EXPECT_FALSE(client->handschlagBewaehrt("192.0.2.7"));
  EXPECT_TRUE(client->handschlagBewaehrt("192.0.2.8"));  // its pin is not known
  EXPECT_EQ(alle("trust.addrs").back(), (Protokoll::Felder{{"entries", "1"}, {"state", "pruned"}, {"writable", "1"}}));
  EXPECT_EQ(Adressablage::lade(daten.string()).eintraege, (std::vector<Adressablage::Eintrag>{{"192.0.2.8", {}}}));
}

// An address file with damaged pins is set aside, logged and told once on
// the console, as the other files of the folder are.
TEST_F(Datenordnerstart, ASetAsideAddressFileIsToldOnce) {
  namespace Adressablage = TrelvaniWindowsNetz::Adressablage;
  fs::create_directories(daten);
  const std::string kaputt = R"({"version":1,"adressen":["192.0.2.7"],"pins":["kein-pin"]})";
  std::ofstream(daten / Adressablage::dateiname, std::ios::binary) << kaputt;
  starte();
  const auto beiseite = namenIn(daten, "vertrauen-adressen.unlesbar-");
  ASSERT_EQ(beiseite.size(), 1u);
  EXPECT_EQ(inhalt(daten / beiseite[0]), kaputt);
  EXPECT_EQ(alle("trust.addrs").front(), (Protokoll::Felder{{"entries", "0"}, {"state", "set-aside"}, {"writable", "1"}}));
  const auto gesagt = vorDemStart("vertrauen-adressen.json");
  ASSERT_EQ(gesagt.size(), 1u);
  EXPECT_NE(gesagt[0].find("„" + beiseite[0] + "“"), std::string::npos) << gesagt[0];
  EXPECT_FALSE(client->handschlagBewaehrt("192.0.2.7"));

  starte();
  EXPECT_TRUE(vorDemStart("vertrauen-adressen").empty());
}
