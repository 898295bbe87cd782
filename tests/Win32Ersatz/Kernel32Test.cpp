#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "Win32Ersatz/Steuerung.h"
#include "Win32Ersatz/Win32Ersatz.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"

namespace S = Win32Ersatz::Steuerung;

class Kernel32 : public testing::Test {
 protected:
  void TearDown() override {
    // Clears failures requested through scheitere(), so that none carries over into the next test.
    S::keineFehler();
  }
  TestSupport::TempDir dir;
  // Has to stay below dir: members are initialised in the order of their declaration, and this one
  // reads dir.path().
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", dir.path()};
};

TEST_F(Kernel32, ComputerNameTwoCallProtocolAndForms) {
  S::setzeComputername("studio-pc-with-a-long-name");
  DWORD size = 0;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  // The name has 26 characters. A call that lacks room reports 27, with the terminator, and a
  // successful one 26, without it.
  EXPECT_EQ(size, 27u);  // with the terminator
  std::wstring name(size, L'\0');
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size));
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(std::wstring(name.c_str()), L"studio-pc-with-a-long-name");

  WCHAR netbios[16];
  DWORD n = 16;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameNetBIOS, netbios, &n));
  // The NetBIOS form is upper case and cut to 15 characters, which fills the 16 units of the
  // buffer with the terminator.
  EXPECT_EQ(std::wstring(netbios), L"STUDIO-PC-WITH-");

  S::scheitere("GetComputerNameExW", ERROR_ACCESS_DENIED);
  n = 16;
  EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, netbios, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Kernel32, EnvironmentLengthProtocol) {
  setenv("TRELVANI_X", "wert", 1);
  // Without a buffer the result counts the terminator, 4 + 1; once the value is copied it is the
  // bare length, 4.
  EXPECT_EQ(GetEnvironmentVariableW(L"TRELVANI_X", nullptr, 0), 5u);
  WCHAR buffer[8];
  EXPECT_EQ(GetEnvironmentVariableW(L"TRELVANI_X", buffer, 8), 4u);
  EXPECT_EQ(std::wstring(buffer), L"wert");
  unsetenv("TRELVANI_X");
  EXPECT_EQ(GetEnvironmentVariableW(L"TRELVANI_X", buffer, 8), 0u);
}

TEST_F(Kernel32, Utf8ConversionsReplaceInvalidInput) {
  WCHAR wide[16];
  int n = MultiByteToWideChar(CP_UTF8, 0, "a\xC3\xA4\xF0\x9F\x93\xA1\xFF", 8, wide, 16);
  // The eight bytes hold one character of one byte, one of two, one of four and a stray 0xFF. Four
  // units come out because WCHAR has 32 bits here; 16-bit units would need a surrogate pair for
  // the third character.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(wide[1], static_cast<WCHAR>(0xE4));
  EXPECT_EQ(wide[2], static_cast<WCHAR>(0x1F4E1));
  EXPECT_EQ(wide[3], static_cast<WCHAR>(0xFFFD));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  char narrow[16];
  n = WideCharToMultiByte(CP_UTF8, 0, L"\u00e4!", 2, narrow, 16, nullptr, nullptr);
  EXPECT_EQ(std::string(narrow, n), "\xC3\xA4!");
}

TEST_F(Kernel32, ClocksAndSrwLock) {
  ULONGLONG a = 0, b = 0;
  QueryUnbiasedInterruptTimePrecise(&a);
  Sleep(2);
  QueryUnbiasedInterruptTimePrecise(&b);
  // The clock counts in units of 100 ns, so 2 ms are at least 20000.
  EXPECT_GE(b - a, 20000u);
  EXPECT_GT(GetTickCount64(), 0u);

  SRWLOCK lock = SRWLOCK_INIT;
  long count = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        AcquireSRWLockExclusive(&lock);
        // A plain long, so the total of 4 times 10000 is reached reliably only if the lock
        // excludes the other threads.
        ++count;
        ReleaseSRWLockExclusive(&lock);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(count, 40000);
}

TEST_F(Kernel32, WinsockErrorsFromErrno) {
  EXPECT_EQ(Win32Ersatz::winsockFehler(EWOULDBLOCK), WSAEWOULDBLOCK);
  EXPECT_EQ(Win32Ersatz::winsockFehler(ECONNRESET), WSAECONNRESET);
  EXPECT_EQ(Win32Ersatz::winsockFehler(EBADF), WSAEBADF);
  errno = ECONNREFUSED;
  // With no Winsock error set yet, the value comes from errno; the one set next takes precedence
  // over it.
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  WSASetLastError(WSAETIMEDOUT);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
}

TEST_F(Kernel32, ThreadDescriptionKeepsAtMost15Bytes) {
  // This name has exactly 15 bytes, the most Linux keeps beside the terminator. The next has 18
  // and is refused, not cut.
  EXPECT_EQ(SetThreadDescription(GetCurrentThread(), L"trelvani.accept"), S_OK);
  EXPECT_EQ(SetThreadDescription(GetCurrentThread(), L"trelvani.udp.47266"), E_INVALIDARG);
}
