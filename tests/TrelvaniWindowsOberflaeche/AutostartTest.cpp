/*
 * Checks how the command line for starting at sign-in is written, read back and judged against the
 * program's own path, with a map in place of the registry. The state is always derived from the
 * stored value named "Trelvani": switching writes or deletes it and then answers with what a fresh
 * reading says. The static helpers that build, split and compare command lines are also tested on
 * their own.
 */
#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"

#include <gtest/gtest.h>

#include <map>

using namespace TrelvaniWindowsOberflaeche;

namespace {

// Keeps a missing value (nullopt) apart from an empty one, because the first means switched off
// and the second a foreign entry. The two flags make reading or changing throw.
class Werte : public Registrierwerte {
 public:
  std::optional<std::string> lies(const std::string& name) const override {
    if (leseFehler) throw std::runtime_error("RegGetValue fehler=5");
    auto it = daten.find(name);
    return it == daten.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void schreibe(const std::string& name, const std::string& wert) override {
    if (schreibFehler) throw std::runtime_error("RegSetValueEx fehler=5");
    daten[name] = wert;
  }
  void loesche(const std::string& name) override {
    if (schreibFehler) throw std::runtime_error("RegDeleteValue fehler=5");
    // Erasing a name that is not there is no error, so switching off twice stays off.
    daten.erase(name);
  }
  std::map<std::string, std::string> daten;
  bool leseFehler = false;
  bool schreibFehler = false;
};

const std::string programm = "C:\\Apps\\client.exe";

}  // namespace

TEST(Autostart, JudgesTheValue) {
  struct Fall {
    std::optional<std::string> wert;
    Autostartlage lage;
  };
  // Only the program counts: quotes, leading blanks, letter case, the direction of slashes and the
  // switches behind it make no difference.
  const Fall faelle[] = {
      {std::nullopt, Autostartlage::aus},
      {"\"C:/Apps/CLIENT.EXE\" --autostart --fenster", Autostartlage::an},
      {"C:\\Apps\\client.exe --autostart", Autostartlage::an},
      {"  \"C:\\Apps\\client.exe\"", Autostartlage::an},
      {"\"C:\\Other\\client.exe\" --autostart", Autostartlage::fremd},
      {"", Autostartlage::fremd},
  };
  for (const auto& f : faelle) {
    auto werte = std::make_shared<Werte>();
    if (f.wert) werte->daten["Trelvani"] = *f.wert;
    EXPECT_EQ((Autostart{werte, programm}).lage(), f.lage) << f.wert.value_or("-");
  }
  auto kaputt = std::make_shared<Werte>();
  kaputt->leseFehler = true;
  EXPECT_EQ((Autostart{kaputt, programm}).lage(), Autostartlage::unlesbar);
  auto blank = std::make_shared<Werte>();
  // Unquoted, the path ends at its first blank, so "C:\Program" is compared with the full path and
  // does not match.
  blank->daten["Trelvani"] = "C:\\Program Files\\client.exe --autostart";
  EXPECT_EQ((Autostart{blank, "C:\\Program Files\\client.exe"}).lage(), Autostartlage::fremd);
}

TEST(Autostart, SwitchesAndReadsBack) {
  auto werte = std::make_shared<Werte>();
  werte->daten["Trelvani"] = "\"C:\\Other\\x.exe\"";
  Autostart a{werte, programm};
  EXPECT_EQ(a.setze(true), Autostartlage::an);
  EXPECT_EQ(werte->daten["Trelvani"], "\"C:\\Apps\\client.exe\" --autostart");
  // The path has 18 characters, the quotes add 2, the blank 1 and the switch 11.
  EXPECT_EQ(werte->daten["Trelvani"].size(), 32u);
  EXPECT_EQ(a.setze(false), Autostartlage::aus);
  EXPECT_EQ(a.setze(false), Autostartlage::aus);
  // A failed write does not throw out of setze. The value was deleted before, so reading back
  // gives aus although an was asked for.
  werte->schreibFehler = true;
  EXPECT_EQ(a.setze(true), Autostartlage::aus);
  werte->schreibFehler = false;
  // An empty path has no command line, so nothing is written and the map stays empty.
  Autostart leer{werte, ""};
  EXPECT_EQ(leer.setze(true), Autostartlage::aus);
  EXPECT_TRUE(werte->daten.empty());
}

TEST(Autostart, CommandLines) {
  EXPECT_EQ(Autostart::befehlszeile(""), std::nullopt);
  // A quote inside the path would end the quoted part early, so there is no command line for it.
  EXPECT_EQ(Autostart::befehlszeile("C:\\a\"b.exe"), std::nullopt);
  // Without a closing quote everything up to the end is the program.
  EXPECT_EQ(Autostart::programmAusBefehlszeile("\"C:\\x y\\client.exe"), "C:\\x y\\client.exe");
  EXPECT_EQ(Autostart::programmAusBefehlszeile("   "), "");
  // The program is skipped, a switch's name ends at its first equals sign, and words without the
  // two dashes are dropped.
  EXPECT_EQ(Autostart::schalterInBefehlszeile("\"C:\\a b\\client.exe\" --autostart --fenster=0 x"),
            (std::vector<std::string>{"autostart", "fenster"}));
  EXPECT_EQ(Autostart::schalterInBefehlszeile("C:\\client.exe  --a=1=2   --b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Autostart::gleich("C:/Apps/Client.EXE", "c:\\apps\\client.exe"));
  EXPECT_FALSE(Autostart::gleich("C:\\Apps\\client.exe", "C:\\Apps\\client2.exe"));
}
