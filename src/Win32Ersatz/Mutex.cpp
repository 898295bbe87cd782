#include "Win32Ersatz/Mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

std::mutex sitzungSchloss;
std::optional<DWORD> gesetzteSitzung;

DWORD sitzung() {
  {
    std::lock_guard<std::mutex> sperre(sitzungSchloss);
    if (gesetzteSitzung) return *gesetzteSitzung;
  }
  if (const char* wert = std::getenv("TRELVANI_ERSATZ_SITZUNG"); wert && *wert) {
    char* ende = nullptr;
    unsigned long n = std::strtoul(wert, &ende, 10);
    if (ende && *ende == '\0') return static_cast<DWORD>(n);
  }
  return 1;
}

std::string utf8(LPCWSTR text) {
  std::string ergebnis;
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return ergebnis;
  ergebnis.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, ergebnis.data(), n, nullptr, nullptr);
  ergebnis.pop_back();  // the terminator
  return ergebnis;
}

bool beginntMit(const std::string& text, const std::string& anfang) { return text.compare(0, anfang.size(), anfang) == 0; }

// The file that stands for a name, or nothing for a malformed name.
std::optional<std::string> dateiname(const std::string& name) {
  std::string raum;
  std::string rest;
  if (beginntMit(name, "Global\\")) {
    raum = "Global";
    rest = name.substr(7);
  } else if (beginntMit(name, "Local\\")) {
    raum = "Local." + std::to_string(sitzung());
    rest = name.substr(6);
  } else {
    raum = "Local." + std::to_string(sitzung());
    rest = name;
  }
  if (rest.empty() || rest.find('\\') != std::string::npos) return std::nullopt;
  static const char ziffern[] = "0123456789ABCDEF";
  std::string datei = raum + "_";
  for (unsigned char c : rest) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      datei += static_cast<char>(c);
    } else {
      datei += '%';
      datei += ziffern[c >> 4];
      datei += ziffern[c & 15];
    }
  }
  return datei;
}

bool nurMeiner(const std::string& pfad) {
  struct stat st{};
  if (::lstat(pfad.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The folder of the named objects, or nothing when it or the machine folder
// is not this user's alone to write.
std::optional<std::string> objektordner() {
  const std::string maschine = Win32Ersatz::maschinenordner();
  const std::string ordner = maschine + "/objekte";
  ::mkdir(ordner.c_str(), 0700);
  if (!nurMeiner(maschine) || !nurMeiner(ordner)) return std::nullopt;
  return ordner;
}

// Serialises every create and open of this user's names.
class Riegel {
 public:
  explicit Riegel(const std::string& ordner)
      : fd_(::open((ordner + "/.riegel").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Riegel() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

HANDLE scheitert(DWORD fehler) {
  SetLastError(fehler);
  return nullptr;
}

// Every handle holds a shared lock on the name's file; a name exists while
// any open file description in any process holds one.
HANDLE oeffne(LPCWSTR breitName, bool anlegen) {
  if (auto fehler = Win32Ersatz::injizierterFehler(anlegen ? "CreateMutexW" : "OpenMutexW")) {
    return scheitert(static_cast<DWORD>(*fehler));
  }
  const std::string name = breitName ? utf8(breitName) : std::string();
  if (name.empty()) {
    if (!anlegen) return scheitert(ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    return Win32Ersatz::neuerGriff({});
  }
  const auto datei = dateiname(name);
  if (!datei) return scheitert(ERROR_BAD_PATHNAME);
  const auto ordner = objektordner();
  if (!ordner) return scheitert(ERROR_ACCESS_DENIED);
  Riegel riegel(*ordner);
  if (!riegel.ok()) return scheitert(ERROR_ACCESS_DENIED);

  const std::string pfad = *ordner + "/" + *datei;
  int fd = ::open(pfad.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (anlegen ? O_CREAT : 0), 0600);
  if (fd < 0) return scheitert(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return scheitert(ERROR_ACCESS_DENIED);
  }
  // Nobody else holds the name when an exclusive lock is free; under the
  // bolt nobody can take it between this test and the shared lock below.
  const bool bestand = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!bestand && !anlegen) {
    ::close(fd);
    return scheitert(ERROR_FILE_NOT_FOUND);
  }
  ::flock(fd, LOCK_SH);
  SetLastError(bestand ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return Win32Ersatz::neuerGriff([fd] { ::close(fd); });
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name) { return oeffne(name, true); }

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return oeffne(name, false); }

namespace Win32Ersatz::Steuerung {

void setzeSitzung(unsigned long sitzungsnummer) {
  std::lock_guard<std::mutex> sperre(sitzungSchloss);
  gesetzteSitzung = static_cast<DWORD>(sitzungsnummer);
}

}  // namespace Win32Ersatz::Steuerung
