#pragma once
// Runs a built program as a separate process with its own environment;
// standard output and standard error go to files that the test reads while
// the process runs (Linux).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

inline std::string liesDatei(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  std::ostringstream inhalt;
  inhalt << datei.rdbuf();
  return inhalt.str();
}

class Programmlauf {
 public:
  // `eingabe`: a file (or FIFO, opened for reading and writing so that the
  // start never waits) as standard input; else the test's own.
  Programmlauf(const std::string& programm, const std::string& stamm, const std::vector<std::string>& argumente,
               const std::map<std::string, std::string>& umgebung,
               const std::optional<std::string>& eingabe = std::nullopt)
      : aus_(stamm + ".aus"), fehler_(stamm + ".fehler") {
    // A home, a local application data folder and a temporary folder of its
    // own beside its output files, unless the test names them: nothing the
    // program writes by default lands in the user's home.
    auto alles = eigeneOrdner(stamm + ".heim");
    for (const auto& [name, wert] : umgebung) alles[name] = wert;
    std::vector<std::string> werte;
    for (char** e = environ; *e; ++e) {
      const std::string eintrag = *e;
      const std::string name = eintrag.substr(0, eintrag.find('='));
      if (alles.count(name) || name == "TRELVANI_TESTHOST" || name == "LC_ALL" || name == "LC_MESSAGES") continue;
      werte.push_back(eintrag);
    }
    for (const auto& [name, wert] : alles) werte.push_back(name + "=" + wert);
    std::vector<char*> envp;
    for (auto& w : werte) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {programm};
    args.insert(args.end(), argumente.begin(), argumente.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    if (eingabe) posix_spawn_file_actions_addopen(&aktionen, 0, eingabe->c_str(), O_RDWR, 0);
    posix_spawn_file_actions_addopen(&aktionen, 1, aus_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&aktionen, 2, fehler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    gestartet_ = posix_spawn(&pid_, programm.c_str(), &aktionen, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&aktionen);
  }
  ~Programmlauf() {
    if (gestartet_ && !beendet_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Programmlauf(const Programmlauf&) = delete;
  Programmlauf& operator=(const Programmlauf&) = delete;

  bool gestartet() const { return gestartet_; }
  // The exit code, or 128 + the ending signal; -1 (and the process killed)
  // when it is still running after `frist`.
  int warte(std::chrono::seconds frist = std::chrono::seconds(60)) {
    if (!gestartet_) return -1;
    if (beendet_) return code_;
    const auto ende = std::chrono::steady_clock::now() + frist;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > ende) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        beendet_ = true;
        return code_ = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    beendet_ = true;
    return code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Waits until standard error shows the text.
  bool zeigt(const std::string& text, std::chrono::seconds frist = std::chrono::seconds(20)) const {
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (std::chrono::steady_clock::now() < ende) {
      if (fehler().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fehler().find(text) != std::string::npos;
  }
  void signal(int s) const { ::kill(pid_, s); }
  // The variables that point a program's per-user folders into `heim`
  // (created): home, local application data, state, cache, configuration
  // and temporary files.
  static std::map<std::string, std::string> eigeneOrdner(const std::string& heim) {
    std::map<std::string, std::string> ordner{{"HOME", heim},
                                              {"LOCALAPPDATA", heim + "/AppData/Local"},
                                              {"XDG_STATE_HOME", heim + "/.local/state"},
                                              {"XDG_CACHE_HOME", heim + "/.cache"},
                                              {"XDG_CONFIG_HOME", heim + "/.config"},
                                              {"XDG_DATA_HOME", heim + "/.local/share"},
                                              {"TMPDIR", heim + "/tmp"}};
    std::filesystem::create_directories(heim + "/tmp");
    return ordner;
  }
  pid_t pid() const { return pid_; }
  std::string aus() const { return liesDatei(aus_); }
  std::string fehler() const { return liesDatei(fehler_); }

 private:
  pid_t pid_ = -1;
  bool gestartet_ = false;
  bool beendet_ = false;
  int code_ = -1;
  std::string aus_;
  std::string fehler_;
};

// The mirror line of the last event of that name ("" when none).
inline std::string letzteZeile(const std::string& text, const std::string& name) {
  std::string gefunden;
  std::size_t ab = 0;
  for (;;) {
    const auto at = text.find(name + " ", ab);
    if (at == std::string::npos) return gefunden;
    if (at == 0 || text[at - 1] == '\n') gefunden = text.substr(at, text.find('\n', at) - at);
    ab = at + 1;
  }
}

// The value of one field of a mirror line: a value with blanks stands in
// double quotes (given without them); another one runs up to the blank in
// front of the next "word=".
inline std::string feld(const std::string& zeile, const std::string& schluessel) {
  const auto at = zeile.find(" " + schluessel + "=");
  if (at == std::string::npos) return "<fehlt>";
  const auto anfang = at + schluessel.size() + 2;
  if (anfang < zeile.size() && zeile[anfang] == '"') {
    const auto zu = zeile.find('"', anfang + 1);
    return zeile.substr(anfang + 1, (zu == std::string::npos ? zeile.size() : zu) - anfang - 1);
  }
  auto ende = anfang;
  while (ende < zeile.size()) {
    if (zeile[ende] == ' ') {
      auto k = ende + 1;
      while (k < zeile.size() && std::isalpha(static_cast<unsigned char>(zeile[k]))) ++k;
      if (k > ende + 1 && k < zeile.size() && zeile[k] == '=') break;
    }
    ++ende;
  }
  return zeile.substr(anfang, ende - anfang);
}

}  // namespace TestSupport
