#include "Win32Ersatz/Maschine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "Win32Ersatz/Steuerung.h"

namespace Win32Ersatz {
namespace {

std::mutex fehlerSchloss;
std::map<std::string, std::pair<unsigned long, int>>& fehlerTabelle() {
  static std::map<std::string, std::pair<unsigned long, int>> tabelle;
  return tabelle;
}

// Calls held back by Steuerung::haenge: per name, whether it holds and how
// many calls wait now.
std::mutex haltSchloss;
std::condition_variable haltWecker;
std::map<std::string, std::pair<bool, int>>& haltTabelle() {
  static std::map<std::string, std::pair<bool, int>> tabelle;
  return tabelle;
}

void warteFallsGehalten(const char* aufruf) {
  std::unique_lock<std::mutex> sperre(haltSchloss);
  auto it = haltTabelle().find(aufruf);
  if (it == haltTabelle().end() || !it->second.first) return;
  ++it->second.second;
  haltWecker.notify_all();
  haltWecker.wait(sperre, [&] { return !haltTabelle()[aufruf].first; });
  --haltTabelle()[aufruf].second;
  haltWecker.notify_all();
}

// The files of the persistent folder.
constexpr const char* dauerhafteDateien[] = {"datenschutz.schluessel", "registrierung", "computername"};

std::string laufzeitpfad() {
  if (const char* laufzeit = std::getenv("XDG_RUNTIME_DIR"); laufzeit && *laufzeit == '/') {
    return std::string(laufzeit) + "/trelvani-ersatz";
  }
  return "/tmp/trelvani-ersatz-" + std::to_string(::getuid());
}

// None when neither the state base nor a home is known.
std::optional<std::string> dauerhafterPfad() {
  if (const char* zustand = std::getenv("XDG_STATE_HOME"); zustand && *zustand == '/') {
    return std::string(zustand) + "/trelvani-ersatz";
  }
  if (const char* heim = std::getenv("HOME"); heim && *heim == '/') return std::string(heim) + "/.local/state/trelvani-ersatz";
  return std::nullopt;
}

std::optional<std::string> eigenerOrdner() {
  if (const char* eigener = std::getenv("TRELVANI_ERSATZ_ORDNER"); eigener && *eigener) return eigener;
  return std::nullopt;
}

// The folder's path, without creating it.
std::string ordnerpfad(Ort ort = Ort::laufzeit) {
  if (auto eigener = eigenerOrdner()) return *eigener;
  if (ort == Ort::dauerhaft) {
    if (auto pfad = dauerhafterPfad()) return *pfad;
  }
  return laufzeitpfad();
}

bool kopiere(const std::string& von, const std::string& nach) {
  const int quelle = ::open(von.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (quelle < 0) return false;
  struct stat st {};
  bool ok = ::fstat(quelle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
  const int ziel = ok ? ::open(nach.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  ok = ok && ziel >= 0;
  char puffer[4096];
  while (ok) {
    const ssize_t n = ::read(quelle, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = ::write(ziel, puffer, static_cast<std::size_t>(n)) == n;
  }
  if (ziel >= 0) ok = ::fsync(ziel) == 0 && ok;
  if (ziel >= 0) ::close(ziel);
  ::close(quelle);
  return ok;
}

std::mutex anlegeSchloss;  // one thread of this process makes the folder

// Makes the persistent folder when it is missing: filled beside it with what
// the runtime folder holds of its files, then renamed into place, so another
// process sees either no folder or the whole of it. The runtime copies stay.
void legeDauerhaftAn(const std::string& ordner) {
  std::lock_guard<std::mutex> sperre(anlegeSchloss);
  struct stat st {};
  if (::stat(ordner.c_str(), &st) == 0) return;
  const auto schnitt = ordner.rfind('/');
  if (schnitt == std::string::npos || schnitt == 0) return;
  // Parents (~/.local/state) as any program makes them; the folder itself is private.
  std::error_code egal;
  std::filesystem::create_directories(ordner.substr(0, schnitt), egal);
  const std::string neu = ordner + ".neu-" + std::to_string(::getpid());
  if (::mkdir(neu.c_str(), 0700) != 0) return;
  const std::string alt = laufzeitpfad();
  for (const char* datei : dauerhafteDateien) {
    if (!kopiere(alt + "/" + datei, neu + "/" + datei)) ::unlink((neu + "/" + datei).c_str());  // none, not half
  }
  if (::rename(neu.c_str(), ordner.c_str()) == 0) return;
  // Another process was first: its folder stands, this one goes.
  for (const char* datei : dauerhafteDateien) ::unlink((neu + "/" + datei).c_str());
  ::rmdir(neu.c_str());
}

// State files as last read, by path. A file is read again when its identity
// (device, inode, size, change times) differs, which a replacement by rename
// or a rewrite always changes, except a rewrite within the file system's
// clock tick: a file changed less than `frisch` ago is therefore read anew
// on every call until it has been still for that long.
struct Gelesen {
  dev_t geraet = 0;
  ino_t knoten = 0;
  off_t groesse = 0;
  timespec geaendert{}, umbenannt{};
  std::string inhalt;
};
constexpr std::int64_t frischNs = 100'000'000;
std::mutex gelesenSchloss;
std::unordered_map<std::string, Gelesen>& gelesen() {
  static auto* tabelle = new std::unordered_map<std::string, Gelesen>;
  return *tabelle;
}
bool gleich(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
std::int64_t ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::optional<std::string> liesDatei(const std::string& pfad) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string inhalt;
  char puffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return inhalt;
}

}  // namespace

std::string maschinenordner(Ort ort) {
  std::string ordner = ordnerpfad(ort);
  if (ort == Ort::dauerhaft && !eigenerOrdner() && ordner != laufzeitpfad()) legeDauerhaftAn(ordner);
  if (::mkdir(ordner.c_str(), 0700) != 0 && errno == ENOENT) {
    // A folder named in TRELVANI_ERSATZ_ORDNER whose parents do not exist
    // yet: they are made as any program makes them, the folder itself private.
    std::error_code egal;
    std::filesystem::create_directories(std::filesystem::path(ordner).parent_path(), egal);
    ::mkdir(ordner.c_str(), 0700);
  }
  return ordner;
}

std::optional<unsigned long> injizierterFehler(const char* aufruf) {
  warteFallsGehalten(aufruf);
  std::lock_guard<std::mutex> sperre(fehlerSchloss);
  auto& tabelle = fehlerTabelle();
  auto it = tabelle.find(aufruf);
  if (it == tabelle.end()) return std::nullopt;
  unsigned long fehler = it->second.first;
  if (--it->second.second <= 0) tabelle.erase(it);
  return fehler;
}

std::optional<std::string> liesZustand(const std::string& name, Ort ort) {
  // One stat per call; the file itself is read only after a change.
  // Reading makes no folder: before the persistent folder exists, its files
  // are where an older build kept them.
  std::string ordner = ordnerpfad(ort);
  if (ort == Ort::dauerhaft && !eigenerOrdner()) {
    struct stat da {};
    if (::stat(ordner.c_str(), &da) != 0) ordner = laufzeitpfad();
  }
  const std::string pfad = ordner + "/" + name;
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) {
    std::lock_guard<std::mutex> sperre(gelesenSchloss);
    gelesen().erase(pfad);
    return std::nullopt;
  }
  timespec jetzt{};
  ::clock_gettime(CLOCK_REALTIME, &jetzt);
  const bool still = ns(jetzt) - std::max(ns(st.st_mtim), ns(st.st_ctim)) >= frischNs;
  {
    std::lock_guard<std::mutex> sperre(gelesenSchloss);
    const auto it = gelesen().find(pfad);
    if (still && it != gelesen().end() && it->second.geraet == st.st_dev && it->second.knoten == st.st_ino &&
        it->second.groesse == st.st_size && gleich(it->second.geaendert, st.st_mtim) &&
        gleich(it->second.umbenannt, st.st_ctim)) {
      return it->second.inhalt;
    }
  }
  auto inhalt = liesDatei(pfad);
  std::lock_guard<std::mutex> sperre(gelesenSchloss);
  if (!inhalt || !still) {
    gelesen().erase(pfad);
  } else {
    gelesen()[pfad] = Gelesen{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, *inhalt};
  }
  return inhalt;
}

bool schreibeZustand(const std::string& name, const std::string& inhalt, Ort ort) {
  const std::string ziel = maschinenordner(ort) + "/" + name;
  const std::string temp = ziel + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, inhalt.data(), inhalt.size()) == static_cast<ssize_t>(inhalt.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), ziel.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

namespace Steuerung {

void scheitere(const std::string& aufruf, unsigned long fehler, int mal) {
  std::lock_guard<std::mutex> sperre(fehlerSchloss);
  fehlerTabelle()[aufruf] = {fehler, mal};
}

void keineFehler() {
  {
    std::lock_guard<std::mutex> sperre(fehlerSchloss);
    fehlerTabelle().clear();
  }
  std::lock_guard<std::mutex> sperre(haltSchloss);
  for (auto& [name, halt] : haltTabelle()) halt.first = false;
  haltWecker.notify_all();
}

void haenge(const std::string& aufruf, bool an) {
  std::lock_guard<std::mutex> sperre(haltSchloss);
  haltTabelle()[aufruf].first = an;
  haltWecker.notify_all();
}

bool warteAufGehaltene(const std::string& aufruf, int anzahl) {
  std::unique_lock<std::mutex> sperre(haltSchloss);
  return haltWecker.wait_for(sperre, std::chrono::seconds(10), [&] { return haltTabelle()[aufruf].second >= anzahl; });
}

void setzeComputername(const std::string& dnsName) { schreibeZustand("computername", dnsName, Ort::dauerhaft); }

}  // namespace Steuerung
}  // namespace Win32Ersatz
