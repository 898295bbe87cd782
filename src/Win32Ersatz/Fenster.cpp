/*
 * Models top-level windows that several processes can see, using text lists in the machine folder
 * with one record per line and tabs between the fields. Whoever reads or extends a list holds an
 * exclusive file lock meanwhile. registriereFenster adds windows, and the find, property and
 * process lookups read them back, leaving out those whose process has ended. Posted messages,
 * message boxes and foreground permissions go into lists of their own, which the Steuerung
 * functions return. GetPropW and PostMessageW try the windows of the calling process first.
 */
#include "Win32Ersatz/Fenster.h"

#include "Win32Ersatz/Nachrichten.h"
#include "Win32Ersatz/Bedienelemente.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

struct Fenster {
  std::uint64_t id = 0;
  std::uint32_t prozess = 0;
  std::string klasse;
  // Keyed by the property name in UTF-8; the number is what GetPropW returns as a HANDLE.
  std::map<std::string, std::uintptr_t> eigenschaften;
};

std::string utf8(LPCWSTR text) {
  std::string ergebnis;
  if (text == nullptr) return ergebnis;
  // With length -1 the result counts the closing null: "ab" gives 3, and pop_back below cuts the
  // string to 2. A result of 1 is an empty text and 0 a failure; both give an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return ergebnis;
  ergebnis.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, ergebnis.data(), n, nullptr, nullptr);
  ergebnis.pop_back();
  return ergebnis;
}

// Fields of the list files are separated by tabs and records by line feeds.
std::string schuetze(const std::string& text) {
  static const char ziffern[] = "0123456789ABCDEF";
  std::string aus;
  for (unsigned char c : text) {
    // The percent sign is escaped along with the separators, or decoding could not tell it from an
    // escape. A tab becomes %09 and a semicolon %3B; UTF-8 bytes above 127 pass unchanged.
    if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '=') {
      aus += '%';
      aus += ziffern[c >> 4];
      aus += ziffern[c & 15];
    } else {
      aus += static_cast<char>(c);
    }
  }
  return aus;
}

std::string entschuetze(const std::string& text) {
  std::string aus;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign: in "%09" i is 0, and 2 < 3 holds. A
    // shorter rest is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      aus += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      aus += text[i];
    }
  }
  return aus;
}

// Empty pieces in the middle are kept, but a separator at the end adds none: "a\tb\t" gives two
// pieces. A window record without properties therefore has three fields, not four.
std::vector<std::string> teile(const std::string& zeile, char trenner) {
  std::vector<std::string> teile;
  std::string teil;
  std::istringstream strom(zeile);
  while (std::getline(strom, teil, trenner)) teile.push_back(teil);
  return teile;
}

// One bolt for every list of this file.
class Riegel {
 public:
  Riegel() : fd_(::open((Win32Ersatz::maschinenordner() + "/fenster.riegel").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    // Blocks until the holder lets go, which closing the descriptor does. The lock belongs to this
    // one opening of the file, so a second Riegel on the same thread would wait for ever. For that
    // reason zeilen, haengeAn and fensterliste take none and leave it to their caller, while finde
    // takes its own and must not be called under one.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Riegel() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

std::vector<std::string> zeilen(const std::string& datei) {
  std::vector<std::string> liste;
  if (auto inhalt = Win32Ersatz::liesZustand(datei)) {
    for (auto& z : teile(*inhalt, '\n')) {
      if (!z.empty()) liste.push_back(z);
    }
  }
  return liste;
}

void haengeAn(const std::string& datei, const std::string& zeile) {
  // Reads the whole list and writes it back one line longer. The caller must hold a Riegel, or a
  // line added by another process between the two steps would be lost.
  std::string inhalt = Win32Ersatz::liesZustand(datei).value_or("");
  Win32Ersatz::schreibeZustand(datei, inhalt + zeile + "\n");
}

// Signal 0 delivers nothing and just checks that the process exists. EPERM also means that it
// does, under another user.
bool lebt(std::uint32_t prozess) { return ::kill(static_cast<pid_t>(prozess), 0) == 0 || errno == EPERM; }

std::vector<Fenster> fensterliste() {
  std::vector<Fenster> liste;
  for (const auto& zeile : zeilen("fenster")) {
    auto f = teile(zeile, '\t');
    if (f.size() < 3) continue;
    Fenster fenster;
    fenster.id = std::strtoull(f[0].c_str(), nullptr, 10);
    fenster.prozess = static_cast<std::uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10));
    fenster.klasse = entschuetze(f[2]);
    if (f.size() > 3) {
      // Split first and decoded afterwards: a semicolon or equals sign inside a name is still %3B
      // or %3D here and cannot break the pair apart.
      for (const auto& paar : teile(f[3], ';')) {
        auto kv = teile(paar, '=');
        if (kv.size() == 2) fenster.eigenschaften[entschuetze(kv[0])] = std::strtoull(kv[1].c_str(), nullptr, 10);
      }
    }
    if (lebt(fenster.prozess)) liste.push_back(fenster);
  }
  return liste;
}

std::optional<Fenster> finde(HWND fenster) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(fenster));
  Riegel riegel;
  for (const auto& f : fensterliste()) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

HWND alsHwnd(std::uint64_t id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }

}  // namespace

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR) {
  if (parent != nullptr) return nullptr;
  const std::string klasse = utf8(className);
  const auto nach = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(childAfter));
  Riegel riegel;
  // Without childAfter the first window already counts, otherwise only those behind it. The match
  // is tested before vorbei changes, so childAfter itself is not returned: with windows 65552 and
  // 65554 and childAfter 65552, the first round just sets vorbei and the second can match. A
  // childAfter that is no longer listed gives null.
  bool vorbei = childAfter == nullptr;
  for (const auto& f : fensterliste()) {
    if (vorbei && (className == nullptr || f.klasse == klasse)) {
      SetLastError(ERROR_SUCCESS);
      return alsHwnd(f.id);
    }
    if (f.id == nach) vorbei = true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HANDLE GetPropW(HWND window, LPCWSTR name) {
  if (HANDLE lokal = nullptr; Win32Ersatz::lokaleEigenschaft(window, name, &lokal)) return lokal;
  auto f = finde(window);
  if (!f) return nullptr;
  auto it = f->eigenschaften.find(utf8(name));
  return it == f->eigenschaften.end() ? nullptr : reinterpret_cast<HANDLE>(it->second);
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  auto f = finde(window);
  if (!f) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = f->prozess;
  return f->prozess;  // one thread per simulated window process; its id is the process id
}

BOOL AllowSetForegroundWindow(DWORD processId) {
  Riegel riegel;
  haengeAn("vordergrund", std::to_string(processId));
  return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stands before the local queue, so an injected error also hits posts to windows of this
  // process.
  if (auto fehler = Win32Ersatz::injizierterFehler("PostMessageW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  if (Win32Ersatz::posteLokal(window, message, wParam, lParam)) return TRUE;
  // Must come before the Riegel below, since finde locks and unlocks for itself.
  if (!finde(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Riegel riegel;
  haengeAn("gepostet", std::to_string(reinterpret_cast<std::uintptr_t>(window)) + "\t" + std::to_string(message) +
                           "\t" + std::to_string(wParam) + "\t" + std::to_string(lParam));
  return TRUE;
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  Riegel riegel;
  // Escaping keeps a text with line breaks in one record. meldungen relies on this order of
  // caption, text and type.
  haengeAn("meldungen", schuetze(utf8(caption)) + "\t" + schuetze(utf8(text)) + "\t" + std::to_string(type));
  return IDOK;
}

namespace Win32Ersatz::Steuerung {

std::uintptr_t registriereFenster(const std::string& klasse, const std::map<std::string, std::uintptr_t>& eigenschaften,
                                  unsigned long prozess) {
  Riegel riegel;
  // Every readable line raises the id, including windows of ended processes, so a new window does
  // not get the id of an old one. The first is 0x10010, the next 0x10012.
  std::uint64_t id = 0x10010;
  for (const auto& zeile : zeilen("fenster")) {
    auto f = teile(zeile, '\t');
    if (!f.empty()) id = std::max<std::uint64_t>(id, std::strtoull(f[0].c_str(), nullptr, 10) + 2);
  }
  std::string props;
  for (const auto& [name, wert] : eigenschaften) {
    if (!props.empty()) props += ';';
    // Properties a = 1 and b = 2 become "a=1;b=2", the form that fensterliste takes apart.
    props += schuetze(name) + "=" + std::to_string(wert);
  }
  haengeAn("fenster", std::to_string(id) + "\t" + std::to_string(prozess) + "\t" + schuetze(klasse) + "\t" + props);
  return static_cast<std::uintptr_t>(id);
}

std::vector<Gepostet> gepostet() {
  Riegel riegel;
  std::vector<Gepostet> liste;
  for (const auto& zeile : zeilen("gepostet")) {
    auto f = teile(zeile, '\t');
    if (f.size() != 4) continue;
    // The last field is signed and so read with strtoll: an lParam of -1 comes back as -1.
    liste.push_back({static_cast<std::uintptr_t>(std::strtoull(f[0].c_str(), nullptr, 10)),
                     static_cast<unsigned int>(std::strtoul(f[1].c_str(), nullptr, 10)),
                     static_cast<std::uintptr_t>(std::strtoull(f[2].c_str(), nullptr, 10)),
                     static_cast<std::intptr_t>(std::strtoll(f[3].c_str(), nullptr, 10))});
  }
  return liste;
}

std::vector<unsigned long> vordergrundErlaubt() {
  Riegel riegel;
  std::vector<unsigned long> liste;
  for (const auto& zeile : zeilen("vordergrund")) liste.push_back(std::strtoul(zeile.c_str(), nullptr, 10));
  return liste;
}

std::vector<Meldung> meldungen() {
  Riegel riegel;
  std::vector<Meldung> liste;
  for (const auto& zeile : zeilen("meldungen")) {
    auto f = teile(zeile, '\t');
    if (f.size() != 3) continue;
    liste.push_back({entschuetze(f[0]), entschuetze(f[1]), static_cast<unsigned int>(std::strtoul(f[2].c_str(), nullptr, 10))});
  }
  return liste;
}

}  // namespace Win32Ersatz::Steuerung
