#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"
#include "Win32Ersatz/Win32Ersatz.h"

namespace S = Win32Ersatz::Steuerung;

class Mutex : public testing::Test {
 protected:
  void TearDown() override {
    // One test switches to session 2; the others expect to start in session 1.
    S::setzeSitzung(1);
  }
  TestSupport::TempDir dir;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", dir.path()};
};

TEST_F(Mutex, NameLivesWhileAnyHandleIsOpen) {
  HANDLE erster = CreateMutexW(nullptr, FALSE, L"Global\\Probe");
  ASSERT_NE(erster, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE zweiter = CreateMutexW(nullptr, FALSE, L"Global\\Probe");
  ASSERT_NE(zweiter, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(erster));
  EXPECT_FALSE(CloseHandle(erster));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The name still exists through zweiter, although its first handle is closed. It disappears only
  // once offen and zweiter are closed too.
  HANDLE offen = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Probe");
  EXPECT_NE(offen, nullptr);
  CloseHandle(offen);
  CloseHandle(zweiter);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Probe"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Mutex, LocalNamesBelongToTheirSession) {
  HANDLE eins = CreateMutexW(nullptr, FALSE, L"Local\\Probe");
  HANDLE global = CreateMutexW(nullptr, FALSE, L"Global\\Probe");
  // A name without a prefix lands in the session's namespace, so it meets the Local name created
  // above and not the Global one.
  HANDLE ohnePraefix = CreateMutexW(nullptr, FALSE, L"Probe");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));  // the session's namespace
  S::setzeSitzung(2);
  // The same Local name is new in session 2, while the Global one below is found again.
  HANDLE zwei = CreateMutexW(nullptr, FALSE, L"Local\\Probe");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE globalZwei = CreateMutexW(nullptr, FALSE, L"Global\\Probe");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  for (HANDLE h : {eins, global, ohnePraefix, zwei, globalZwei}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Mutex, AFolderOthersMayWriteIsRefused) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\Probe"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Restoring the owner-only mode is enough for the same call to succeed, so the refusal leaves
  // nothing behind.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Global\\Probe");
  EXPECT_NE(h, nullptr);
  CloseHandle(h);
}
