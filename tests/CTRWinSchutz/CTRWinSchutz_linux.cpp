#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <Win32.h>

#include "Pfad.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

namespace fs = std::filesystem;
namespace S = Win32Ersatz::Steuerung;

namespace {

class SchutzErsatz : public testing::Test {
 protected:
  void TearDown() override { S::keineFehler(); }
  fs::path in(const std::string& name) { return fs::path(dir.path()) / name; }
  TestSupport::TempDir dir, nutzerA, nutzerB;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", nutzerA.path()};
};

}  // namespace

TEST_F(SchutzErsatz, SealedForOneUserOnlyAndTheKeyIsOwnerOnly) {
  const std::string geheim = "schluessel";
  std::uint8_t* siegel = nullptr;
  std::size_t laenge = 0;
  ASSERT_EQ(trws_versiegle(reinterpret_cast<const std::uint8_t*>(geheim.data()), geheim.size(), nullptr, 0, &siegel,
                           &laenge),
            0u);
  const auto schluessel = fs::path(nutzerA.path()) / "datenschutz.schluessel";
  EXPECT_EQ(fs::status(schluessel).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  std::uint8_t* klar = nullptr;
  std::size_t klarLaenge = 0;
  {
    TestSupport::Umgebung anderer{"TRELVANI_ERSATZ_ORDNER", nutzerB.path()};  // another user, without a key yet
    EXPECT_EQ(trws_oeffne(siegel, laenge, nullptr, 0, &klar, &klarLaenge), 13u);
    std::uint8_t* anderes = nullptr;
    std::size_t andereLaenge = 0;
    ASSERT_EQ(trws_versiegle(siegel, laenge, nullptr, 0, &anderes, &andereLaenge), 0u);  // B now has a key
    trws_frei(anderes, andereLaenge);
    EXPECT_EQ(trws_oeffne(siegel, laenge, nullptr, 0, &klar, &klarLaenge), 13u);
  }

  siegel[laenge / 2] ^= 1;  // damaged
  EXPECT_EQ(trws_oeffne(siegel, laenge, nullptr, 0, &klar, &klarLaenge), 13u);
  siegel[laenge / 2] ^= 1;
  S::scheitere("CryptUnprotectData", ERROR_NO_SYSTEM_RESOURCES);  // a passing failure of the system
  EXPECT_EQ(trws_oeffne(siegel, laenge, nullptr, 0, &klar, &klarLaenge), 1450u);
  S::scheitere("CryptUnprotectData", 0);  // failure without a code
  EXPECT_EQ(trws_oeffne(siegel, laenge, nullptr, 0, &klar, &klarLaenge), 13u);
  ASSERT_EQ(trws_oeffne(siegel, laenge, nullptr, 0, &klar, &klarLaenge), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(klar), klarLaenge), geheim);
  trws_frei(klar, klarLaenge);
  trws_frei(siegel, laenge);

  // A key file others could read is not used.
  fs::permissions(schluessel, fs::perms::group_read, fs::perm_options::add);
  EXPECT_EQ(trws_versiegle(reinterpret_cast<const std::uint8_t*>(geheim.data()), geheim.size(), nullptr, 0, &siegel,
                           &laenge),
            5u);
}

TEST_F(SchutzErsatz, HeldFilesAndFailingWritesReportTheirCodes) {
  schreibeDatei(in("gehalten"), "inhalt");
  const std::wstring breit = in("gehalten").wstring();
  HANDLE fremd = CreateFileW(breit.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(fremd, INVALID_HANDLE_VALUE);
  std::uint8_t* daten = nullptr;
  std::size_t laenge = 0;
  EXPECT_EQ(trws_lies_datei(Pfad(in("gehalten")), 100, &daten, &laenge), 32u);
  int ueberschrieben = -1;
  EXPECT_EQ(trws_tilge_datei(Pfad(in("gehalten")), &ueberschrieben), 32u);  // only the delete is tried
  EXPECT_EQ(ueberschrieben, 0);
  CloseHandle(fremd);
  EXPECT_EQ(leseDatei(in("gehalten")), "inhalt");

  // A write that fails leaves no file behind; the system's code comes back.
  S::scheitere("WriteFile", ERROR_DISK_FULL);
  EXPECT_EQ(trws_schreibe_neu(Pfad(in("halb")), reinterpret_cast<const std::uint8_t*>("abc"), 3), 112u);
  EXPECT_FALSE(fs::exists(in("halb")));
  S::scheitere("FlushFileBuffers", 0);
  EXPECT_EQ(trws_schreibe_neu(Pfad(in("halb")), reinterpret_cast<const std::uint8_t*>("abc"), 3), 29u);
  EXPECT_FALSE(fs::exists(in("halb")));
  S::scheitere("ReadFile", 0);
  schreibeDatei(in("lesbar"), "abc");
  EXPECT_EQ(trws_lies_datei(Pfad(in("lesbar")), 100, &daten, &laenge), 30u);
  S::scheitere("MoveFileExW", 0);
  EXPECT_EQ(trws_benenne_um(Pfad(in("lesbar")), Pfad(in("neu")), 1), 5u);
}

TEST_F(SchutzErsatz, WipeOverwritesBeforeDeleting) {
  schreibeDatei(in("schluessel.pem"), std::string(6000, 'k'));
  fs::create_hard_link(in("schluessel.pem"), in("zweiter-name"));  // sees what the wipe wrote
  int ueberschrieben = 0;
  EXPECT_EQ(trws_tilge_datei(Pfad(in("schluessel.pem")), &ueberschrieben), 0u);
  EXPECT_EQ(ueberschrieben, 1);
  EXPECT_FALSE(fs::exists(in("schluessel.pem")));
  EXPECT_EQ(leseDatei(in("zweiter-name")), std::string(6000, '\0'));
}

TEST_F(SchutzErsatz, DesktopNameIsCutToTheBuffer) {
  S::setzeEingabedesktop("Winlogon");
  std::uint16_t name[4] = {9, 9, 9, 9};
  EXPECT_EQ(trws_eingabedesktop(name, 4), 122u);
  EXPECT_EQ(name[3], 0);
  std::uint16_t voll[16];
  ASSERT_EQ(trws_eingabedesktop(voll, 16), 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(voll)), u"Winlogon");
  S::scheitere("OpenInputDesktop", 0);
  voll[0] = 7;
  EXPECT_EQ(trws_eingabedesktop(voll, 16), 5u);
  EXPECT_EQ(voll[0], 7);
}
