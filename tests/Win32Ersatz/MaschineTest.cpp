#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Win32Ersatz.h"

namespace fs = std::filesystem;

namespace {

// A machine of the stand-in as a user's session sees it: no test folder,
// a runtime folder that a restart clears, a state base and a home.
class Maschine : public testing::Test {
 protected:
  Maschine() { fs::create_directories(laufzeit); }

  std::vector<BYTE> versiegle(const std::string& text) {
    // DATA_BLOB wants a writable pointer even for input, hence the const_cast.
    DATA_BLOB ein{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB aus{};
    // Failure shows as an empty vector, which is why the tests check for empty() before they use
    // the seal.
    if (!CryptProtectData(&ein, nullptr, nullptr, nullptr, nullptr, 0, &aus)) return {};
    std::vector<BYTE> siegel(aus.pbData, aus.pbData + aus.cbData);
    // The call allocates the output and the caller has to release it with LocalFree, so the bytes
    // are copied out first.
    LocalFree(aus.pbData);
    return siegel;
  }
  // The clear text, or the error code.
  std::variant<std::string, DWORD> oeffne(std::vector<BYTE> siegel) {
    // The seal is taken by value so that the blob can point at writable bytes without touching the
    // caller's copy.
    DATA_BLOB ein{static_cast<DWORD>(siegel.size()), siegel.data()};
    DATA_BLOB aus{};
    if (!CryptUnprotectData(&ein, nullptr, nullptr, nullptr, nullptr, 0, &aus)) return GetLastError();
    std::string text(reinterpret_cast<char*>(aus.pbData), aus.cbData);
    LocalFree(aus.pbData);
    return text;
  }
  void starteNeu() { fs::remove_all(laufzeit / "trelvani-ersatz"); }

  TestSupport::TempDir dir;
  // The paths come after dir and before the environment members, because each is built from the
  // ones above it.
  const fs::path laufzeit = fs::path(dir.path()) / "run";
  const fs::path zustand = fs::path(dir.path()) / "state";
  const fs::path heim = fs::path(dir.path()) / "heim";
  TestSupport::Umgebung ohneTestordner{"TRELVANI_ERSATZ_ORDNER", ""};
  TestSupport::Umgebung laufzeitordner{"XDG_RUNTIME_DIR", laufzeit.string()};
  TestSupport::Umgebung zustandsordner{"XDG_STATE_HOME", zustand.string()};
  TestSupport::Umgebung heimordner{"HOME", heim.string()};
};

}  // namespace

TEST_F(Maschine, SealedDataAndTheRegistryOutliveARestartWhileSessionStateDoesNot) {
  const auto siegel = versiegle("identitaet");
  ASSERT_FALSE(siegel.empty());
  HKEY schluessel = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Trelvani", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &schluessel, nullptr),
            ERROR_SUCCESS);
  const std::wstring wert = L"bleibt";
  ASSERT_EQ(RegSetValueExW(schluessel, L"Probe", 0, REG_SZ, reinterpret_cast<const BYTE*>(wert.c_str()),
                           static_cast<DWORD>((wert.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(schluessel);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\TrelvaniProbe");
  ASSERT_NE(mutex, nullptr);
  CloseHandle(mutex);

  const auto dauerhaft = zustand / "trelvani-ersatz";
  EXPECT_TRUE(fs::exists(dauerhaft / "datenschutz.schluessel"));
  EXPECT_EQ(fs::status(dauerhaft).permissions() & fs::perms::all, fs::perms::owner_all);
  // Creating the mutex made this folder, and it remains after the handle is closed.
  EXPECT_TRUE(fs::exists(laufzeit / "trelvani-ersatz" / "objekte"));
  EXPECT_FALSE(fs::exists(dauerhaft / "objekte"));

  starteNeu();
  const auto geoeffnet = oeffne(siegel);
  // The streamed text is evaluated only when the assertion fails; on success std::get<DWORD> would
  // throw.
  ASSERT_TRUE(std::holds_alternative<std::string>(geoeffnet)) << "error " << std::get<DWORD>(geoeffnet);
  EXPECT_EQ(std::get<std::string>(geoeffnet), "identitaet");
  WCHAR puffer[32] = {};
  DWORD groesse = sizeof puffer;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Trelvani", L"Probe", RRF_RT_REG_SZ, nullptr, puffer, &groesse),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(puffer), wert);
}

TEST_F(Maschine, WithoutAStateBaseTheHomeHoldsThePersistentFolder) {
  TestSupport::Umgebung ohneZustand{"XDG_STATE_HOME", ""};
  ASSERT_FALSE(versiegle("x").empty());
  // With the state base unset, the path continues with .local/state below the home, and the key
  // must not land in the runtime folder instead.
  EXPECT_TRUE(fs::exists(heim / ".local" / "state" / "trelvani-ersatz" / "datenschutz.schluessel"));
  EXPECT_FALSE(fs::exists(laufzeit / "trelvani-ersatz" / "datenschutz.schluessel"));
}

TEST_F(Maschine, TheKeyAnOlderBuildKeptInTheRuntimeFolderIsTakenOver) {
  std::vector<BYTE> siegel;
  {
    // An older build kept the whole machine in the runtime folder.
    TestSupport::Umgebung alt{"TRELVANI_ERSATZ_ORDNER", (laufzeit / "trelvani-ersatz").string()};
    // Sealing inside this block leaves the key in the runtime folder. Once the block ends, the
    // fixture's own settings apply again.
    siegel = versiegle("alt");
    ASSERT_FALSE(siegel.empty());
  }
  const auto geoeffnet = oeffne(siegel);
  // Opening works only with the key that sealed the data, so success means the old key was found
  // and no new one was made.
  ASSERT_TRUE(std::holds_alternative<std::string>(geoeffnet)) << "error " << std::get<DWORD>(geoeffnet);
  EXPECT_EQ(std::get<std::string>(geoeffnet), "alt");
  const auto uebernommen = zustand / "trelvani-ersatz" / "datenschutz.schluessel";
  ASSERT_TRUE(fs::exists(uebernommen));
  EXPECT_EQ(fs::status(uebernommen).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  starteNeu();
  // The restart removed the key in the runtime folder, so this second opening has to rely on the
  // copy under the state base.
  EXPECT_TRUE(std::holds_alternative<std::string>(oeffne(siegel))) << "the taken-over key outlives a restart";
}

TEST_F(Maschine, ANamedFolderWhoseParentsAreMissingIsMade) {
  const auto genannt = fs::path(dir.path()) / "neu" / "tiefer" / "maschine";
  TestSupport::Umgebung eigener{"TRELVANI_ERSATZ_ORDNER", genannt.string()};
  const auto siegel = versiegle("genannt");
  ASSERT_FALSE(siegel.empty());
  EXPECT_TRUE(std::holds_alternative<std::string>(oeffne(siegel)));
  // The parents neu and tiefer did not exist either; the folder itself ends up accessible to its
  // owner alone.
  EXPECT_EQ(fs::status(genannt).permissions() & fs::perms::all, fs::perms::owner_all);
}
