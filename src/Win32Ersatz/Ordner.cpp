/*
 * Answers the query for the Downloads folder with a path in memory the caller owns. The path comes
 * from the test driver's setting if there is one, else from the environment, and is converted from
 * UTF-8 to wide characters. One lock guards the setting, which the driver may change or clear
 * between calls.
 */
#include "Win32Ersatz/Ordner.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

const KNOWNFOLDERID FOLDERID_Downloads = {0x7472656cu, 0x7661, 0x6e69, {'d', 'o', 'w', 'n', 'l', 'o', 'a', 'd'}};

namespace {

std::mutex ordnerSchloss;
std::optional<std::string> gesetzterDownloadsordner;

bool gleich(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// An empty USERPROFILE counts as unset. A HOME of "/home/x/" gives "/home/x/Downloads"; "/" or no
// variable at all gives "/Downloads", without a doubled slash.
std::string downloadsordner() {
  {
    std::lock_guard<std::mutex> sperre(ordnerSchloss);
    if (gesetzterDownloadsordner) return *gesetzterDownloadsordner;
  }
  const char* profil = std::getenv("USERPROFILE");
  if (profil == nullptr || *profil == '\0') profil = std::getenv("HOME");
  std::string basis = profil ? profil : "/";
  while (basis.size() > 1 && basis.back() == '/') basis.pop_back();
  return (basis == "/" ? "" : basis) + "/Downloads";
}

}  // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE token, PWSTR* path) {
  if (path == nullptr) return E_INVALIDARG;
  *path = nullptr;
  if (!gleich(id, FOLDERID_Downloads) || token != nullptr) return E_INVALIDARG;
  if (auto fehler = Win32Ersatz::injizierterFehler("SHGetKnownFolderPath")) {
    // Packs the error code into the low 16 bits: error 5 becomes 0x80070005.
    return static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(*fehler) & 0xFFFFu));
  }
  const std::string text = downloadsordner();
  // Length -1 makes the count include the terminator, so the buffer needs no extra unit.
  const int laenge = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (laenge <= 0) return E_INVALIDARG;
  // Must stay malloc, because CoTaskMemFree releases the block with free.
  auto* puffer = static_cast<PWSTR>(std::malloc(sizeof(WCHAR) * static_cast<size_t>(laenge)));
  if (puffer == nullptr) return static_cast<HRESULT>(0x8007000Eu);  // out of memory
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, puffer, laenge);
  *path = puffer;
  return S_OK;
}

void CoTaskMemFree(LPVOID memory) { std::free(memory); }

namespace Win32Ersatz::Steuerung {

void setzeDownloadsordner(const std::optional<std::string>& pfad) {
  std::lock_guard<std::mutex> sperre(ordnerSchloss);
  gesetzterDownloadsordner = pfad;
}

}  // namespace Win32Ersatz::Steuerung
