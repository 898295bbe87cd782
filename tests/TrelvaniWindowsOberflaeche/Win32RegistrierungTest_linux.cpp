// The autostart entry in the stand-in's registry.
#include "TrelvaniWindowsOberflaeche/Einstellungen/Win32Registrierung.h"

#include <gtest/gtest.h>

#include <Win32.h>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

using namespace TrelvaniWindowsOberflaeche;
namespace S = Win32Ersatz::Steuerung;

// Each test gets a temporary folder of its own, whose path is handed over under
// TRELVANI_ERSATZ_ORDNER. The folder has to be declared first: the initializer of ersatz already
// uses its path, and members are destroyed in reverse order, so the folder outlives ersatz.
class Registrierung : public testing::Test {
 protected:
  // Runs after a failed assertion too, and before the two members are destroyed.
  void TearDown() override {
    S::keineFehler();
  }
  TestSupport::TempDir maschine;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.path()};
};

TEST_F(Registrierung, AutostartLandsInTheUsersKeyAndReadsBack) {
  const std::string programm = "C:\\Apps\\Trelvani.exe";
  Autostart a{std::make_shared<Win32Registrierung>(Autostart::testSchluessel, Win32Registrierung::Wurzel::benutzer),
              programm};
  EXPECT_EQ(a.lage(), Autostartlage::aus);
  EXPECT_EQ(a.setze(false), Autostartlage::aus);  // no key yet: nothing to delete
  EXPECT_EQ(a.setze(true), Autostartlage::an);
  // The path is stored in quotes, so one with spaces would stay a single argument in front of
  // --autostart.
  EXPECT_EQ(S::registrierwert("HKCU", L"Software\\TrelvaniTest", L"Trelvani"),
            std::wstring(L"\"C:\\Apps\\Trelvani.exe\" --autostart"));
  EXPECT_EQ(S::registrierwert("HKCU", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Trelvani"), std::nullopt);
  // Same value name, other program path: the entry exists but does not match programm, hence
  // fremd. Switching off still deletes it.
  S::setzeRegistrierwert("HKCU", L"Software\\TrelvaniTest", L"Trelvani", L"\"D:\\alt\\Trelvani.exe\" --autostart");
  EXPECT_EQ(a.lage(), Autostartlage::fremd);
  EXPECT_EQ(a.setze(false), Autostartlage::aus);
  EXPECT_EQ(S::registrierwert("HKCU", L"Software\\TrelvaniTest", L"Trelvani"), std::nullopt);
  EXPECT_TRUE(Win32Registrierung::entferneTestschluessel());
  EXPECT_FALSE(S::registrierschluesselDa("HKCU", L"Software\\TrelvaniTest"));
}

TEST_F(Registrierung, TheMachinesRunKeyIsOnlyRead) {
  // With the rechner root reading works and a missing value is nullopt, while both changing calls
  // throw NurLesen.
  Win32Registrierung rechner(Autostart::runSchluessel, Win32Registrierung::Wurzel::rechner);
  EXPECT_EQ(rechner.lies("Trelvani"), std::nullopt);
  EXPECT_THROW(rechner.schreibe("Trelvani", "x"), Win32Registrierung::NurLesen);
  EXPECT_THROW(rechner.loesche("Trelvani"), Win32Registrierung::NurLesen);
  Autostart a{std::make_shared<Win32Registrierung>(rechner), "C:\\x.exe"};
  // Autostart does not let NurLesen out of setze; it answers with the state that remains.
  EXPECT_EQ(a.setze(true), Autostartlage::aus);
}

TEST_F(Registrierung, FailuresCarryTheCallAndItsStatus) {
  Win32Registrierung benutzer("Software\\TrelvaniTest", Win32Registrierung::Wurzel::benutzer);
  // A value of another type than a plain string is unreadable.
  HKEY k = nullptr;
  // The raw API is used because a value that is not text has to get under this name. KEY_SET_VALUE
  // is enough for the write, and without a valid handle the test stops here.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD eins = 1;
  RegSetValueExW(k, L"Trelvani", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&eins), sizeof eins);
  RegCloseKey(k);
  try {
    benutzer.lies("Trelvani");
    // Reached only when lies returns normally.
    FAIL();
  } catch (const Win32Registrierung::Fehler& f) {
    EXPECT_EQ(f.was, "RegGetValue");
    EXPECT_STREQ(f.what(), ("RegGetValue fehler=" + std::to_string(f.code)).c_str());
  }
  // The same unreadable value, asked through Autostart, becomes a state instead of an exception.
  EXPECT_EQ((Autostart{std::make_shared<Win32Registrierung>(benutzer), "C:\\x.exe"}).lage(), Autostartlage::unlesbar);
}
