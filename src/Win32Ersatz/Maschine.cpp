#include "Win32Ersatz/Maschine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Win32Ersatz/Steuerung.h"

namespace Win32Ersatz {
namespace {

std::mutex fehlerSchloss;
std::map<std::string, std::pair<unsigned long, int>>& fehlerTabelle() {
  static std::map<std::string, std::pair<unsigned long, int>> tabelle;
  return tabelle;
}

}  // namespace

std::string maschinenordner() {
  std::string ordner;
  if (const char* eigener = std::getenv("TRELVANI_ERSATZ_ORDNER"); eigener && *eigener) {
    ordner = eigener;
  } else if (const char* laufzeit = std::getenv("XDG_RUNTIME_DIR"); laufzeit && *laufzeit == '/') {
    ordner = std::string(laufzeit) + "/trelvani-ersatz";
  } else {
    ordner = "/tmp/trelvani-ersatz-" + std::to_string(::getuid());
  }
  ::mkdir(ordner.c_str(), 0700);
  return ordner;
}

std::optional<unsigned long> injizierterFehler(const char* aufruf) {
  std::lock_guard<std::mutex> sperre(fehlerSchloss);
  auto& tabelle = fehlerTabelle();
  auto it = tabelle.find(aufruf);
  if (it == tabelle.end()) return std::nullopt;
  unsigned long fehler = it->second.first;
  if (--it->second.second <= 0) tabelle.erase(it);
  return fehler;
}

std::optional<std::string> liesZustand(const std::string& name) {
  std::ifstream datei(maschinenordner() + "/" + name, std::ios::binary);
  if (!datei) return std::nullopt;
  std::ostringstream inhalt;
  inhalt << datei.rdbuf();
  return inhalt.str();
}

bool schreibeZustand(const std::string& name, const std::string& inhalt) {
  const std::string ziel = maschinenordner() + "/" + name;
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
  std::lock_guard<std::mutex> sperre(fehlerSchloss);
  fehlerTabelle().clear();
}

void setzeComputername(const std::string& dnsName) { schreibeZustand("computername", dnsName); }

}  // namespace Steuerung
}  // namespace Win32Ersatz
