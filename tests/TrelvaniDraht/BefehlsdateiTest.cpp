// The Windows way of preparing the command file, against the stand-in on
// Linux and against the system on Windows. Wine keeps no security descriptor
// of its own for a file (it shows one made from the POSIX mode bits), so
// there only the owner is checked.
#include <Win32.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/TempDir.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/Befehle/Befehlsdatei.h"

using TrelvaniDraht::Befehlsdatei::Ergebnis;
namespace fs = std::filesystem;

namespace {

std::vector<BYTE> eigeneSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD noetig = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &noetig);
  std::vector<std::uint64_t> puffer(noetig / 8 + 1);
  std::vector<BYTE> sid;
  if (GetTokenInformation(token, TokenUser, puffer.data(), noetig, &noetig)) {
    PSID s = reinterpret_cast<TOKEN_USER*>(puffer.data())->User.Sid;
    sid.assign(static_cast<BYTE*>(s), static_cast<BYTE*>(s) + GetLengthSid(s));
  }
  CloseHandle(token);
  return sid;
}

// The file's owner and DACL as the system reports them, with the current
// user written "self": "owner=self protected allow:self".
std::string schutz(const std::string& pfad) {
  auto ich = eigeneSid();
  if (ich.empty()) return "no token";
  HANDLE datei = CreateFileW(Trelvani::Text::wide(pfad).c_str(), GENERIC_READ | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (datei == INVALID_HANDLE_VALUE) return "cannot open";
  PSID besitzer = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD code = GetSecurityInfo(datei, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     &besitzer, nullptr, &dacl, nullptr, &sd);
  CloseHandle(datei);
  if (code != ERROR_SUCCESS) return "GetSecurityInfo " + std::to_string(code);
  std::string text = std::string("owner=") + (EqualSid(besitzer, ich.data()) ? "self" : "other");
  SECURITY_DESCRIPTOR_CONTROL kontrolle = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &kontrolle, &revision) && (kontrolle & SE_DACL_PROTECTED)) text += " protected";
  ACL_SIZE_INFORMATION groesse{};
  if (dacl == nullptr) {
    text += " null-dacl";
  } else if (GetAclInformation(dacl, &groesse, sizeof groesse, AclSizeInformation)) {
    for (DWORD i = 0; i < groesse.AceCount; ++i) {
      LPVOID ace = nullptr;
      if (!GetAce(dacl, i, &ace)) break;
      auto* eintrag = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      const bool erlaubt = eintrag->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
      const bool selbst = EqualSid(&eintrag->SidStart, ich.data());
      // Read and write granted in full is what the client asks for.
      const bool voll = (eintrag->Mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE)) == (FILE_GENERIC_READ | FILE_GENERIC_WRITE);
      text += std::string(erlaubt ? " allow:" : " deny:") + (selbst ? "self" : "other") + (voll ? "" : "(partial)");
    }
  }
  LocalFree(sd);
  return text;
}

bool unterWine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

void erwarteNurFuerMich(const std::string& pfad) {
  const auto ist = schutz(pfad);
  if (unterWine()) {
    EXPECT_EQ(ist.substr(0, 10), "owner=self") << ist;
  } else {
    EXPECT_EQ(ist, "owner=self protected allow:self");
  }
}

std::uintmax_t groesse(const std::string& pfad) { return fs::file_size(Trelvani::Text::path(pfad)); }

}  // namespace

TEST(Befehlsdatei, WindowsWayCreatesTheFileForTheUserAlone) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  ASSERT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(pfad), Ergebnis::bereit);
  EXPECT_EQ(groesse(pfad), 0u);
  erwarteNurFuerMich(pfad);
}

TEST(Befehlsdatei, WindowsWayEmptiesAFileOfTheUser) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  std::ofstream(Trelvani::Text::path(pfad), std::ios::binary) << "status\nende\n";
  ASSERT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(pfad), Ergebnis::bereit);
  EXPECT_EQ(groesse(pfad), 0u);
  erwarteNurFuerMich(pfad);
  // A second start takes the same file again.
  EXPECT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(pfad), Ergebnis::bereit);
}

TEST(Befehlsdatei, WindowsWayRefusesAFolderAndAMissingFolder) {
  TestSupport::TempDir tmp;
  EXPECT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(tmp.path()), Ergebnis::keineDatei);
  EXPECT_EQ(TrelvaniDraht::Befehlsdatei::legeAnWindows(tmp.path() + "/fehlt/befehle.txt"), Ergebnis::fehler);
}
