/*
 * Implements the value store on the Win32 registry calls, converting between UTF-8 and wide text
 * at the border. Each call opens or names the key anew, so no handle is held between calls. A
 * missing key or value is a normal result for reading and deleting; other failing statuses are
 * thrown with the name of the call.
 */
#include "TrelvaniWindowsOberflaeche/Einstellungen/Win32Registrierung.h"

#include <Win32.h>
#include <Win32Halter.h>

#include <vector>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsOberflaeche {

namespace {

HKEY griff(Win32Registrierung::Wurzel wurzel) {
  return wurzel == Win32Registrierung::Wurzel::rechner ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

std::optional<std::string> Win32Registrierung::lies(const std::string& name) const {
  const auto pfad = Trelvani::Text::wide(schluessel);
  const auto wert = Trelvani::Text::wide(name);
  DWORD groesse = 0;
  // Asks only for the size in bytes; the type filter makes a value that is not a plain string
  // fail.
  LSTATUS status = RegGetValueW(griff(wurzel), pfad.c_str(), wert.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &groesse);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) throw Fehler("RegGetValue", status);
  // One character more than reported: "ab" takes 6 bytes with its terminator, giving 3 + 1
  // characters.
  std::vector<wchar_t> puffer(groesse / sizeof(wchar_t) + 1, 0);
  DWORD platz = static_cast<DWORD>(puffer.size() * sizeof(wchar_t));
  status = RegGetValueW(griff(wurzel), pfad.c_str(), wert.c_str(), RRF_RT_REG_SZ, nullptr, puffer.data(), &platz);
  // The value may have been deleted between the two calls. If it outgrew the buffer instead, the
  // status is thrown below.
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) throw Fehler("RegGetValue", status);
  puffer.back() = 0;
  // Built from a plain pointer, so the text ends at the first zero and the spare characters are
  // left out.
  return Trelvani::Text::utf8(std::wstring(puffer.data()));
}

void Win32Registrierung::schreibe(const std::string& name, const std::string& wert) {
  if (wurzel == Wurzel::rechner) throw NurLesen();
  const auto pfad = Trelvani::Text::wide(schluessel);
  HKEY offen = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, pfad.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                   nullptr, &offen, nullptr);
  if (status != ERROR_SUCCESS) throw Fehler("RegCreateKeyEx", status);
  const Win32Halter::Schluessel s(offen);
  const auto n = Trelvani::Text::wide(name);
  const auto daten = Trelvani::Text::wide(wert);
  // The registry expects the size in bytes with the terminator: "ab" gives (2 + 1) * 2 = 6.
  const auto bytes = static_cast<DWORD>((daten.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(s.griff(), n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(daten.c_str()), bytes);
  if (status != ERROR_SUCCESS) throw Fehler("RegSetValueEx", status);
}

void Win32Registrierung::loesche(const std::string& name) {
  if (wurzel == Wurzel::rechner) throw NurLesen();
  const auto pfad = Trelvani::Text::wide(schluessel);
  HKEY offen = nullptr;
  // Opens and does not create, so deleting from a missing key leaves no empty key behind.
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, pfad.c_str(), 0, KEY_SET_VALUE, &offen);
  if (status == ERROR_FILE_NOT_FOUND) return;
  if (status != ERROR_SUCCESS) throw Fehler("RegOpenKeyEx", status);
  const Win32Halter::Schluessel s(offen);
  const auto n = Trelvani::Text::wide(name);
  status = RegDeleteValueW(s.griff(), n.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) throw Fehler("RegDeleteValue", status);
}

bool Win32Registrierung::entferneTestschluessel() {
  const auto pfad = Trelvani::Text::wide(Autostart::testSchluessel);
  // The call refuses a key that has subkeys. A key that does not exist gives false as well.
  return RegDeleteKeyW(HKEY_CURRENT_USER, pfad.c_str()) == ERROR_SUCCESS;
}

}  // namespace TrelvaniWindowsOberflaeche
