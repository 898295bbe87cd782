/*
 * Remembers the last accepted restart registration for the test driver and derives the locale name
 * from the environment. The registration is guarded by a lock and handed out as a copy; the locale
 * is worked out anew on each call.
 */
#include "Win32Ersatz/Prozess.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

std::mutex schloss;
std::optional<std::pair<std::wstring, unsigned long>> neustart;

std::string gebietsname() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* wert = std::getenv(name);
    // An empty variable is passed over, but the first non-empty one decides, even if it is "C".
    if (wert == nullptr || *wert == '\0') continue;
    std::string text = wert;
    // Cuts encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and the loop below makes it
    // "de-DE".
    text = text.substr(0, text.find_first_of(".@"));
    if (text == "C" || text == "POSIX" || text.empty()) return "en-US";
    for (char& c : text) {
      if (c == '_') c = '-';
    }
    return text;
  }
  return "en-US";
}

}  // namespace

HRESULT RegisterApplicationRestart(PCWSTR commandLine, DWORD flags) {
  std::wstring zeile = commandLine ? commandLine : L"";
  // Checked before storing, so a refused call leaves the earlier registration in place.
  if (zeile.size() >= RESTART_MAX_CMD_LINE) return E_INVALIDARG;
  std::lock_guard<std::mutex> sperre(schloss);
  neustart = std::make_pair(std::move(zeile), static_cast<unsigned long>(flags));
  return S_OK;
}

int GetUserDefaultLocaleName(LPWSTR localeName, int size) {
  const std::string name = gebietsname();
  // Room for the terminator is needed too: "de-DE" has 5 characters and takes a size of at least
  // 6.
  if (localeName == nullptr || size <= static_cast<int>(name.size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < name.size(); ++i) localeName[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  localeName[name.size()] = 0;
  return static_cast<int>(name.size() + 1);
}

namespace Win32Ersatz::Steuerung {

std::optional<std::pair<std::wstring, unsigned long>> neustartEintrag() {
  std::lock_guard<std::mutex> sperre(schloss);
  return neustart;
}

}  // namespace Win32Ersatz::Steuerung
