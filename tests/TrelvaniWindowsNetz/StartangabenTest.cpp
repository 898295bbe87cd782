/*
 * Runs argument lists from the switch table to the finished settings and checks what comes out.
 * The tests begin with the defaults of a bare Einstellung and the single value readers, go on to
 * whole command lines with and without --produkt, and end with choices saved in the data folder.
 * Most command lines go through ok, which calls lauf and unwraps the settings; a case that expects
 * a refusal calls lauf itself and looks at the variant.
 */
#include "TrelvaniWindowsNetz/Start/Startangaben.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/TempDir.h"
#include "TrelvaniWindowsNetz/Start/Bildschirmangabe.h"

namespace A = TrelvaniWindowsNetz::Startangaben;
using TrelvaniWindowsNetz::Eingabeweg;
using TrelvaniWindowsNetz::Einstellung;
using TrelvaniWindowsRegeln::KommandoZiel;
using TrelvaniWindowsRegeln::Produktstart;
using TrelvaniWindowsWerbung::Werbewahl;

namespace {

// The settings as the start-up builds them from these arguments.
std::variant<Einstellung, A::Nutzungsfehler> lauf(const std::vector<std::string>& argumente,
                                                  const std::string& ordner = "/vorgabe") {
  const TrelvaniDraht::Schalter s(argumente, A::bekanntMenge());
  std::set<std::string> ausdruecklich;
  // Only these three names are reported as given, because --produkt brings its own value for each.
  // With --produkt --eingabe=log the set holds "eingabe", so the log stays instead of the system
  // input that --produkt alone would choose.
  for (const char* n : {"eingabe", "werbung", "update-pruefung"}) {
    if (s.gegeben(n)) ausdruecklich.insert(n);
  }
  const auto produkt = Produktstart::entscheide(s.an("produkt"), s.an("autostart"), s.an("fenster"), ausdruecklich);
  // The computer name and its source are fixed here, so a case without --name can expect "rechner"
  // and "dns" on whatever machine runs the test.
  return A::einstellung(s, argumente, produkt, {"rechner", TrelvaniWindowsRegeln::Rechnername::Quelle::dns}, ordner);
}

Einstellung ok(const std::vector<std::string>& argumente, const std::string& ordner = "/vorgabe") {
  auto e = lauf(argumente, ordner);
  // Records the text of the usage error before std::get throws on it, so an unexpected refusal
  // shows its reason in the test log.
  if (auto* f = std::get_if<A::Nutzungsfehler>(&e)) ADD_FAILURE() << f->text;
  return std::get<Einstellung>(e);
}

}  // namespace

TEST(Einstellung, Defaults) {
  const Einstellung e("rechner", "/daten");
  EXPECT_EQ(e.tcpPort, 47265);
  EXPECT_EQ(e.udpPort, 47266);
  EXPECT_EQ(e.eingabe, Eingabeweg::protokoll);
  EXPECT_EQ(e.bildschirm, (TrelvaniWindowsNetz::Bildschirmgroesse{1920.0, 1080.0}));
  EXPECT_EQ(e.kommando, KommandoZiel::strg);
  EXPECT_EQ(e.kantenweg, 65.0);
  EXPECT_EQ(e.werbung, Werbewahl::aus());
  EXPECT_FALSE(e.oberflaeche || e.fensterBeimStart || e.aktualisierung || e.kopplungBeimStart);
  // Built directly, the settings know no source for the name. The route through the switches
  // replaces the dash with "dns" or "schalter".
  EXPECT_EQ(e.namensquelle, "-");
  EXPECT_EQ(e.autostartSchluessel, "Software\\TrelvaniTest");
  // With start position 0, rfind can match only at the very beginning, so this is a prefix check.
  EXPECT_EQ(e.aktualisierungFeed.rfind("https://", 0), 0u);
  EXPECT_FALSE(e.build.empty());

  EXPECT_EQ(TrelvaniWindowsNetz::eingabeweg("log"), Eingabeweg::protokoll);
  EXPECT_EQ(TrelvaniWindowsNetz::eingabeweg("system"), Eingabeweg::system);
  // The word for the switch is "log", not the enumerator's name, and upper and lower case differ.
  for (const char* falsch : {"protokoll", "System", ""}) EXPECT_FALSE(TrelvaniWindowsNetz::eingabeweg(falsch));
  EXPECT_EQ(TrelvaniWindowsNetz::text(Eingabeweg::protokoll), "log");
}

TEST(Startangaben, ValueReaders) {
  // Pins the size of the switch table: adding or removing a switch means changing this number too.
  EXPECT_EQ(A::bekannt().size(), 27u);
  EXPECT_EQ(A::updatePruefung("an"), true);
  EXPECT_EQ(A::updatePruefung("0"), false);
  EXPECT_FALSE(A::updatePruefung("An"));
  for (const char* gut : {"https://feed.example/x?y=1", "https://a:8443", "https://user@[::1]/p"}) {
    EXPECT_EQ(A::updateFeed(gut), gut);
  }
  // Each entry breaks a rule the accepted ones keep: lower-case https with both slashes, a host
  // that is not empty, no blank, and a port made of digits.
  for (const char* schlecht : {"http://feed.example/x", "HTTPS://feed.example", "https:///x", "https:x", "https://",
                               "https://a b", "https://a:x", "feed.example"}) {
    EXPECT_FALSE(A::updateFeed(schlecht)) << schlecht;
  }
  // With true as the second argument the text is ignored and 600 comes back. With false the value
  // must lie from 30 to 3600, both ends included, so 29 and 3601 fail. A leading plus is accepted,
  // an exponent is not.
  EXPECT_EQ(A::koppelfrist("egal", true), 600.0);
  EXPECT_EQ(A::koppelfrist("+30", false), 30.0);
  EXPECT_EQ(A::koppelfrist("3600", false), 3600.0);
  for (const char* schlecht : {"29", "3601", "1", "", "1e3"}) EXPECT_FALSE(A::koppelfrist(schlecht, false)) << schlecht;

  // Two sources can name the folder. One alone beats the default, two equal ones agree, and two
  // different ones give no result rather than a silent choice.
  EXPECT_EQ(A::datenordner(std::nullopt, std::nullopt, "/v"), "/v");
  EXPECT_EQ(A::datenordner(std::string("/a"), std::string("/a"), "/v"), "/a");
  EXPECT_EQ(A::datenordner(std::nullopt, std::string("/b"), "/v"), "/b");
  EXPECT_FALSE(A::datenordner(std::string("/a"), std::string("/b"), "/v"));
  // A lone "1" is refused as a folder. A switch without a value reads as 1, as the bare --tcp-port
  // further down shows, so this catches a forgotten path.
  EXPECT_FALSE(A::datenordner(std::string("1"), std::nullopt, "/v"));

  namespace B = TrelvaniWindowsNetz::Bildschirmangabe;
  // Either case of x separates the sides. A side may be 1 up to 32768, so 0x10 and 32769x10 both
  // fail.
  EXPECT_EQ(B::lies("1920X1080"), (TrelvaniWindowsNetz::Bildschirmgroesse{1920, 1080}));
  EXPECT_EQ(B::lies("32768x1"), (TrelvaniWindowsNetz::Bildschirmgroesse{32768, 1}));
  for (const char* schlecht : {"1920xx1080", "x1080", "0x10", "32769x10", "1920x", "1920", "a x b", "-1x5"}) {
    EXPECT_FALSE(B::lies(schlecht)) << schlecht;
  }
}

TEST(Startangaben, SettingsFromSwitches) {
  const auto einfach = ok({});
  EXPECT_EQ(einfach.name, "rechner");
  EXPECT_EQ(einfach.namensquelle, "dns");
  EXPECT_EQ(einfach.datenOrdner, "/vorgabe");

  // A repeated switch takes its last value, so the name becomes b. A bare --tcp-port and an empty
  // --udp-port= both read as 1, which passes as a port. --daten and --datenordner may stand
  // together because both say /d.
  const auto e = ok({"--name=a", "--name=b", "--tcp-port", "--udp-port=", "--koppeln", "--spiegeln=nein",
                     "--befehle=/tmp/b", "--daten=/d", "--datenordner=/d", "--bildschirm=800X600", "--kommando=win"});
  EXPECT_EQ(e.name, "b");
  EXPECT_EQ(e.namensquelle, "schalter");
  EXPECT_EQ(e.tcpPort, 1);
  EXPECT_EQ(e.udpPort, 1);
  EXPECT_EQ(e.kopplungBeimStart, 600.0);
  // The word "nein" does not switch this off; "OFF" below does, even in capitals.
  EXPECT_TRUE(e.spiegeln);
  EXPECT_EQ(e.befehlsPfad, "/tmp/b");
  EXPECT_EQ(e.datenOrdner, "/d");
  EXPECT_EQ(e.bildschirm, (TrelvaniWindowsNetz::Bildschirmgroesse{800, 600}));
  EXPECT_EQ(e.kommando, KommandoZiel::windowsTaste);

  EXPECT_EQ(ok({"--koppeln="}).kopplungBeimStart, 600.0);
  EXPECT_EQ(ok({"--koppeln=30"}).kopplungBeimStart, 30.0);
  EXPECT_FALSE(ok({"--spiegeln=OFF"}).spiegeln);
  EXPECT_EQ(ok({"--werbung=mess", "--werbung-mess-namen-an-kern"}).werbungMessNamenAnKern, true);
  EXPECT_EQ(ok({"--eingabe=system", "--zeigerbeleg"}).zeigerbeleg, true);
  EXPECT_EQ(ok({"--update-pruefung=an", "--update-feed=https://f.example/x"}).aktualisierungFeed, "https://f.example/x");
  const auto fenster = ok({"--oberflaeche", "--fenster", "--sprache=en"});
  EXPECT_TRUE(fenster.fensterBeimStart);
  EXPECT_EQ(fenster.sprache, TrelvaniWindowsOberflaeche::Sprache::en);
  // Autostart alone brings up the surface without a window and does not turn on product mode.
  const auto autostart = ok({"--autostart"});
  EXPECT_TRUE(autostart.oberflaeche);
  EXPECT_FALSE(autostart.fensterBeimStart || autostart.fensterWennUngekoppelt || autostart.produkt);
}

TEST(Startangaben, ProductMode) {
  // None of the three names in ausdruecklich is given, so the product values apply to all of them.
  const auto p = ok({"--produkt", "--werbung-echt-bestaetigt"});
  EXPECT_TRUE(p.produkt && p.oberflaeche && p.aktualisierung && p.fensterBeimStart);
  EXPECT_EQ(p.eingabe, Eingabeweg::system);
  EXPECT_EQ(p.werbung, Werbewahl::echt(true));

  // Here all three are given and each beats its product value. --autostart sets
  // fensterWennUngekoppelt in place of fensterBeimStart.
  const auto log = ok({"--produkt", "--eingabe=log", "--werbung=aus", "--update-pruefung=aus", "--autostart"});
  EXPECT_EQ(log.eingabe, Eingabeweg::protokoll);
  EXPECT_EQ(log.werbung, Werbewahl::aus());
  EXPECT_FALSE(log.aktualisierung);
  EXPECT_TRUE(log.fensterWennUngekoppelt);
  EXPECT_FALSE(log.fensterBeimStart);

  // Injecting is the product default, so a fixed screen size needs --eingabe=log.
  EXPECT_TRUE(std::holds_alternative<A::Nutzungsfehler>(lauf({"--produkt", "--bildschirm=800x600"})));
}

TEST(Startangaben, SavedWindowChoices) {
  TestSupport::TempDir daten;
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before ok reads it.
  std::ofstream(daten.path() + "/einstellungen.json") << R"({"zwischenablage":true,"kommando":"win"})";
  const auto gespeichert = ok({"--oberflaeche"}, daten.path());
  EXPECT_TRUE(gespeichert.zwischenablage);
  EXPECT_EQ(gespeichert.kommando, KommandoZiel::windowsTaste);
  // A given switch beats the saved choice either way; the file stays as it was.
  const auto switches = ok({"--oberflaeche", "--zwischenablage=aus", "--kommando=strg"}, daten.path());
  EXPECT_FALSE(switches.zwischenablage);
  EXPECT_EQ(switches.kommando, KommandoZiel::strg);
  // What the window saves over is the file's record, not the switches'.
  EXPECT_EQ(switches.fensterdatei, (TrelvaniWindowsOberflaeche::Clienteinstellungen{true, KommandoZiel::windowsTaste}));
  // Without the window the file is not read.
  EXPECT_FALSE(ok({}, daten.path()).zwischenablage);

  // One row holds the saved value, the switch if there is one, and the value expected from both.
  // Only rows with nullopt take the saved value; in the others the switch decides.
  struct Fall {
    bool gespeichert;
    std::optional<std::string> schalter;
    bool an;
  };
  for (const auto& fall : {Fall{true, std::nullopt, true}, Fall{true, "--zwischenablage=0", false},
                           Fall{true, "--zwischenablage=aus", false}, Fall{true, "--zwischenablage", true},
                           Fall{false, std::nullopt, false}, Fall{false, "--zwischenablage", true},
                           Fall{false, "--zwischenablage=off", false}}) {
    const std::string datei = std::string(R"({"kommando":"strg","zwischenablage":)") +
                              (fall.gespeichert ? "true" : "false") + "}";
    std::ofstream(daten.path() + "/einstellungen.json") << datei;
    std::vector<std::string> argumente{"--oberflaeche"};
    if (fall.schalter) argumente.push_back(*fall.schalter);
    EXPECT_EQ(ok(argumente, daten.path()).zwischenablage, fall.an)
        << "saved " << fall.gespeichert << ", " << fall.schalter.value_or("no switch");
    std::ifstream gelesen(daten.path() + "/einstellungen.json");
    // Compares the file byte for byte, so a start that rewrote it would fail even if the values
    // stayed the same.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(gelesen), {}), datei);
  }
}
