#include <gtest/gtest.h>

#include <string>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"
#include "Win32Ersatz/Win32Ersatz.h"

namespace S = Win32Ersatz::Steuerung;

namespace {

class Registry : public testing::Test {
 protected:
  TestSupport::TempDir dir;
  TestSupport::Umgebung ordner{"TRELVANI_ERSATZ_ORDNER", dir.path()};
};

LSTATUS schreibeText(HKEY key, LPCWSTR name, const std::wstring& text) {
  // REG_SZ data is measured in bytes and includes the terminator, so a text of 6 characters is
  // stored as 7 units.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

}  // namespace

TEST_F(Registry, AFreshMachineNamesItsKeyboardLayouts) {
  WCHAR puffer[256] = {};
  DWORD groesse = sizeof puffer;
  DWORD typ = 0;
  // Nothing was written before this, so the layouts come with the new machine.
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\00000407",
                         L"Layout Text", RRF_RT_REG_SZ, &typ, puffer, &groesse),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(puffer), L"German");
  EXPECT_EQ(typ, static_cast<DWORD>(REG_SZ));
  // Six letters and the terminator.
  EXPECT_EQ(groesse, 7 * sizeof(WCHAR));
  // Key and value names compare without regard to case.
  groesse = sizeof puffer;
  // The size variable doubles as input for the buffer's capacity and output for the length, so it
  // is set again before each read into the buffer.
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"system\\currentcontrolset\\control\\keyboard layouts\\00000409",
                         L"LAYOUT TEXT", RRF_RT_REG_SZ, nullptr, puffer, &groesse),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(puffer), L"US");
}

TEST_F(Registry, UserValuesAreWrittenReadBackAndDeleted) {
  HKEY key = nullptr;
  DWORD wie = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, &wie),
            ERROR_SUCCESS);
  // The second output tells a new key from one that was merely opened.
  EXPECT_EQ(wie, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(schreibeText(key, L"Trelvani", L"\"C:\\Apps\\client.exe\" --autostart"), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is no longer valid, so closing it twice is reported as an error.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  // The size query, a short buffer, then the value.
  DWORD groesse = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", L"Trelvani", RRF_RT_REG_SZ, nullptr, nullptr,
                         &groesse),
            ERROR_SUCCESS);
  // The stored text has 32 characters, quotes included, plus the terminator.
  EXPECT_EQ(groesse, 33 * sizeof(WCHAR));
  WCHAR kurz[4];
  DWORD kurzGroesse = sizeof kurz;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", L"Trelvani", RRF_RT_REG_SZ, nullptr, kurz,
                         &kurzGroesse),
            ERROR_MORE_DATA);
  // A buffer of 4 units is too short, and the call reports the full size needed, the same as the
  // size query gave.
  EXPECT_EQ(kurzGroesse, groesse);
  // Reads past the Win32 calls and in lower case, which confirms both the stored text and the
  // matching without regard to case.
  EXPECT_EQ(S::registrierwert("HKCU", L"software\\trelvanitest", L"trelvani"), L"\"C:\\Apps\\client.exe\" --autostart");
  // A string asked for as a number is refused by type.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", L"Trelvani", RRF_RT_REG_DWORD, nullptr, nullptr,
                         &groesse),
            ERROR_UNSUPPORTED_TYPE);

  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"Trelvani"), ERROR_SUCCESS);
  // The second deletion finds nothing, so the first one really removed the value.
  EXPECT_EQ(RegDeleteValueW(key, L"Trelvani"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", L"Trelvani", RRF_RT_REG_SZ, nullptr, nullptr,
                         &groesse),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest"), ERROR_SUCCESS);
  // Checked once through the helper and once through the API: the key itself is gone, not just its
  // value.
  EXPECT_FALSE(S::registrierschluesselDa("HKCU", L"Software\\TrelvaniTest"));
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\TrelvaniTest", 0, KEY_SET_VALUE, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, TheMachineRootIsReadOnlyAndRightsAreChecked) {
  HKEY key = nullptr;
  const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The machine root refuses write access as early as opening, creating and deleting. Opening the
  // same path for reading works, but the handle then refuses to write.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, run, 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\X", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, run), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, run, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(schreibeText(key, L"Trelvani", L"x"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  // A key opened for reading only cannot be written; a key with subkeys is not deleted.
  S::setzeRegistrierwert("HKCU", L"Software\\A\\B", L"v", L"1");
  // Storing a value under A\B also created A, which can therefore be opened although nothing was
  // written to it directly.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\A", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(schreibeText(key, L"w", L"2"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // B still lies below A, so the deletion is denied; a key that does not exist gets a different
  // code.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Nirgends"), ERROR_FILE_NOT_FOUND);

  // A failure a test asks for comes back as the status.
  S::scheitere("RegGetValueW", ERROR_ACCESS_DENIED);
  DWORD groesse = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\A\\B", L"v", RRF_RT_REG_SZ, nullptr, nullptr, &groesse),
            ERROR_ACCESS_DENIED);
  // The requested failure is used up by a single call, and the same query now succeeds.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\A\\B", L"v", RRF_RT_REG_SZ, nullptr, nullptr, &groesse),
            ERROR_SUCCESS);
}
