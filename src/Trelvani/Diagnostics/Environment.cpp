/*
 * Reads environment variables, a known folder and the program's path from Windows as UTF-8, and
 * derives the log folders and the test-run check from such values. A lookup that fails gives an
 * empty string. The two log folder functions work only on the map and home folder passed to them,
 * so either platform's path can be computed anywhere.
 */
#include "Trelvani/Diagnostics/Environment.h"

#include <Win32.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Trelvani/Text/Utf8.h"

namespace Trelvani {
namespace {

const char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

std::string nativeSubpath(const char* sub) {
  std::string s = sub;
  std::replace(s.begin(), s.end(), '\\', kSeparator);
  std::replace(s.begin(), s.end(), '/', kSeparator);
  return s;
}

// Strips trailing separators from the base first, so "C:\Logs\" and "C:\Logs" give the same path.
std::string join(std::string base, const std::string& tail, char separator = kSeparator) {
  while (base.size() > 1 && (base.back() == '/' || base.back() == separator)) base.pop_back();
  return base + separator + tail;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string Environment::variable(const std::string& name) {
  const std::wstring key = Text::wide(name);
  DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::vector<wchar_t> buffer(needed + 1);
  DWORD got = GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  // The variable may have grown since its size was asked; the buffer then holds no usable value
  // and the result is empty.
  if (got == 0 || got >= buffer.size()) return {};
  return Text::utf8(std::wstring_view(buffer.data(), got));
}

std::string Environment::homeFolder() { return variable("USERPROFILE"); }

std::string Environment::downloadsFolder() {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path);
  std::string folder;
  if (SUCCEEDED(result) && path) folder = Text::utf8(std::wstring_view(path));
  // Runs after a failure too: the shell requires the free in both cases, and a null pointer is
  // allowed.
  CoTaskMemFree(path);
  return folder;
}

EnvironmentMap Environment::current() {
  EnvironmentMap env;
  for (const char* name : {"LOCALAPPDATA", "XDG_STATE_HOME"}) {
    std::wstring key = Text::wide(name);
    // A variable that is set but empty gets an entry and an unset one gets none; the path
    // functions below fall back for both.
    if (GetEnvironmentVariableW(key.c_str(), nullptr, 0) != 0) env[name] = variable(name);
  }
  return env;
}

std::string Environment::executablePath() {
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result that fills the buffer may be cut short, so the size doubles from 1024 until the
    // path fits, and the search gives up once 65536 is too small.
    if (n < buffer.size() - 1) return Text::utf8(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string WindowsLogDirectory::path(const EnvironmentMap& environment, const std::string& home) {
  std::string base;
  if (auto it = environment.find("LOCALAPPDATA"); it != environment.end() && !it->second.empty()) {
    base = it->second;
  } else {
    base = join(home, nativeSubpath("AppData\\Local"));
  }
  return join(base, nativeSubpath(subdirectory));
}

std::string LinuxLogDirectory::path(const EnvironmentMap& environment, const std::string& home) {
  std::string base;
  // A relative value is ignored like an empty one: "state" leads to .local/state under the home
  // folder.
  if (auto it = environment.find("XDG_STATE_HOME"); it != environment.end() && !it->second.empty() &&
                                                    it->second.front() == '/') {
    base = it->second;
  } else {
    base = join(home, ".local/state", '/');
  }
  // A POSIX path wherever it is computed.
  return join(base, subdirectory, '/');
}

// "Core_Tests.exe" becomes "core_tests" and matches; "tests.exe" does not, because the suffix
// includes its "_" or "-".
bool TestHostEnvironment::looksLikeTestRunner(const std::string& executableBaseName) {
  std::string name = executableBaseName;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (endsWith(name, ".exe")) name.resize(name.size() - 4);
  return endsWith(name, "_tests") || endsWith(name, "-tests") || endsWith(name, "-test-runner");
}

bool TestHostEnvironment::isRunningTests() {
  // Decided once per process, so a later change to the variable has no effect. Any non-empty value
  // counts, and the program's name is looked at only without one.
  static const bool value = [] {
    if (!Environment::variable("TRELVANI_TESTHOST").empty()) return true;
    const std::string exe = Environment::executablePath();
    return looksLikeTestRunner(Text::pathText(Text::path(exe).filename()));
  }();
  return value;
}

}  // namespace Trelvani
