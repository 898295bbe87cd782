#include <Win32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "Pfad.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"

namespace fs = std::filesystem;

namespace {

const std::uint8_t kZweck[] = {'z', 'w', 'e', 'c', 'k'};
const std::uint8_t kAndererZweck[] = {'a', 'n', 'd', 'e', 'r'};

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class Schutz : public testing::Test {
 protected:
  TestSupport::TempDir dir, maschine;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.path()};
  fs::path in(const std::string& name) { return fs::path(dir.path()) / name; }
};

}  // namespace

TEST_F(Schutz, SealsAndUnsealsOnlyWithTheSamePurpose) {
  const auto geheim = bytes("-----BEGIN PRIVATE KEY-----\nabc\n");
  for (std::size_t zweckLaenge : {sizeof kZweck, std::size_t{0}}) {
    std::uint8_t* siegel = nullptr;
    std::size_t siegelLaenge = 0;
    ASSERT_EQ(trws_versiegle(geheim.data(), geheim.size(), kZweck, zweckLaenge, &siegel, &siegelLaenge), 0u);
    ASSERT_NE(siegel, nullptr);
    EXPECT_EQ(std::search(siegel, siegel + siegelLaenge, geheim.begin(), geheim.end()), siegel + siegelLaenge);

    std::uint8_t* klar = nullptr;
    std::size_t klarLaenge = 0;
    ASSERT_EQ(trws_oeffne(siegel, siegelLaenge, kZweck, zweckLaenge, &klar, &klarLaenge), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(klar, klar + klarLaenge), geheim);
    trws_frei(klar, klarLaenge);

    // Another purpose (or none where one was given) does not open it.
    klar = nullptr;
    const std::size_t andereLaenge = zweckLaenge == 0 ? sizeof kAndererZweck : 0;
    EXPECT_EQ(trws_oeffne(siegel, siegelLaenge, kAndererZweck, andereLaenge, &klar, &klarLaenge), 13u);
    EXPECT_EQ(klar, nullptr);
    trws_frei(siegel, siegelLaenge);
  }
}

TEST_F(Schutz, RefusesBadArgumentsWithoutTouchingOutputs) {
  std::uint8_t eins = 1;
  std::uint8_t* aus = nullptr;
  std::size_t laenge = 7;
  EXPECT_EQ(trws_versiegle(&eins, 0, nullptr, 0, &aus, &laenge), 87u);
  EXPECT_EQ(trws_versiegle(nullptr, 1, nullptr, 0, &aus, &laenge), 87u);
  EXPECT_EQ(trws_versiegle(&eins, 1, nullptr, 0, nullptr, &laenge), 87u);
  EXPECT_EQ(trws_versiegle(&eins, 0x80000000u, nullptr, 0, &aus, &laenge), 87u);
  EXPECT_EQ(trws_versiegle(&eins, 1, nullptr, 3, &aus, &laenge), 87u);
  EXPECT_EQ(trws_oeffne(&eins, 1, &eins, 0x80000000u, &aus, &laenge), 87u);
  EXPECT_EQ(aus, nullptr);
  EXPECT_EQ(laenge, 7u);
  EXPECT_EQ(trws_benenne_um(nullptr, Pfad(in("a")), 0), 87u);
  EXPECT_EQ(trws_lies_datei(Pfad(in("a")), 10, nullptr, &laenge), 87u);
  EXPECT_EQ(trws_schreibe_neu(Pfad(in("a")), nullptr, 1), 87u);
  EXPECT_EQ(trws_loesche_datei(nullptr), 87u);
  EXPECT_EQ(trws_tilge_datei(nullptr, nullptr), 87u);
  std::uint16_t name[4];
  EXPECT_EQ(trws_eingabedesktop(name, 1), 87u);
  trws_frei(nullptr, 5);  // nothing happens
}

TEST_F(Schutz, ReadsUpToTheCap) {
  schreibeDatei(in("genau"), std::string(100, 'x'));
  schreibeDatei(in("leer"), "");
  // (file, cap, code, length)
  const std::vector<std::tuple<std::string, std::size_t, std::uint32_t, std::size_t>> faelle = {
      {"genau", 100, 0, 100},
      {"genau", 99, ERROR_FILE_TOO_LARGE, 0},
      {"leer", 10, 0, 0},
      {"fehlt", 10, ERROR_FILE_NOT_FOUND, 0},
      {"x/fehlt", 10, ERROR_PATH_NOT_FOUND, 0}};
  for (const auto& [name, cap, code, laenge] : faelle) {
    SCOPED_TRACE(name + " cap " + std::to_string(cap));
    std::uint8_t* daten = nullptr;
    std::size_t gelesen = 99999;
    EXPECT_EQ(trws_lies_datei(Pfad(in(name)), cap, &daten, &gelesen), code);
    if (code == 0) {
      ASSERT_NE(daten, nullptr);  // an empty file still gets a buffer to release
      EXPECT_EQ(gelesen, laenge);
      trws_frei(daten, gelesen);
    } else {
      EXPECT_EQ(daten, nullptr);
    }
  }
}

TEST_F(Schutz, WritesNewFilesOnlyAndRenamesWithOrWithoutReplacing) {
  const auto inhalt = bytes("neu");
  ASSERT_EQ(trws_schreibe_neu(Pfad(in("a")), inhalt.data(), inhalt.size()), 0u);
  EXPECT_EQ(leseDatei(in("a")), "neu");
  EXPECT_EQ(trws_schreibe_neu(Pfad(in("a")), bytes("anders").data(), 6), 80u);
  EXPECT_EQ(leseDatei(in("a")), "neu");
  EXPECT_NE(trws_schreibe_neu(Pfad(in("kein/ordner")), inhalt.data(), inhalt.size()), 0u);
  EXPECT_FALSE(fs::exists(in("kein")));
  ASSERT_EQ(trws_schreibe_neu(Pfad(in("leer")), nullptr, 0), 0u);
  EXPECT_EQ(fs::file_size(in("leer")), 0u);

  schreibeDatei(in("b"), "alt");
  EXPECT_EQ(trws_benenne_um(Pfad(in("a")), Pfad(in("b")), 0), 183u);
  EXPECT_EQ(leseDatei(in("b")), "alt");
  EXPECT_EQ(trws_benenne_um(Pfad(in("a")), Pfad(in("b")), 1), 0u);
  EXPECT_EQ(leseDatei(in("b")), "neu");
  EXPECT_FALSE(fs::exists(in("a")));
  EXPECT_EQ(trws_benenne_um(Pfad(in("b")), Pfad(in("c")), 0), 0u);
  EXPECT_EQ(trws_benenne_um(Pfad(in("b")), Pfad(in("d")), 0), 2u);
}

TEST_F(Schutz, DeletesAndWipesTreatAbsentFilesAsDone) {
  schreibeDatei(in("weg"), "x");
  EXPECT_EQ(trws_loesche_datei(Pfad(in("weg"))), 0u);
  EXPECT_FALSE(fs::exists(in("weg")));
  EXPECT_EQ(trws_loesche_datei(Pfad(in("weg"))), 0u);
  EXPECT_EQ(trws_loesche_datei(Pfad(in("kein/ordner"))), 0u);

  // (size, overwritten)
  for (const auto& [groesse, ueber] : std::vector<std::pair<std::size_t, int>>{
           {0, 1}, {5000, 1}, {1048576, 1}, {1048577, 0}}) {
    SCOPED_TRACE(groesse);
    schreibeDatei(in("geheim"), std::string(groesse, 'k'));
    int ueberschrieben = -1;
    EXPECT_EQ(trws_tilge_datei(Pfad(in("geheim")), &ueberschrieben), 0u);
    EXPECT_EQ(ueberschrieben, ueber);
    EXPECT_FALSE(fs::exists(in("geheim")));
  }
  int ueberschrieben = -1;
  EXPECT_EQ(trws_tilge_datei(Pfad(in("kein/ordner")), &ueberschrieben), 0u);
  EXPECT_EQ(ueberschrieben, 0);
}

TEST_F(Schutz, NamesTheInputDesktop) {
  std::uint16_t name[64];
  ASSERT_EQ(trws_eingabedesktop(name, 64), 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Default");
}
