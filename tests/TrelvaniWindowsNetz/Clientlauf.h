#pragma once
// Runs the built client as a separate process with its own environment,
// standard output and standard error in files (Linux tests).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

std::string lies(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  std::ostringstream inhalt;
  inhalt << datei.rdbuf();
  return inhalt.str();
}

class Client {
 public:
  Client(const std::string& ordner, const std::vector<std::string>& argumente,
         const std::map<std::string, std::string>& umgebung) {
    static int nummer = 0;
    const std::string stamm = ordner + "/lauf" + std::to_string(++nummer);
    aus_ = stamm + ".aus";
    fehler_ = stamm + ".fehler";
    std::vector<std::string> werte;
    for (char** e = environ; *e; ++e) {
      const std::string eintrag = *e;
      const std::string name = eintrag.substr(0, eintrag.find('='));
      if (umgebung.count(name) || name == "TRELVANI_TESTHOST" || name == "LC_ALL" || name == "LC_MESSAGES") continue;
      werte.push_back(eintrag);
    }
    for (const auto& [name, wert] : umgebung) werte.push_back(name + "=" + wert);
    std::vector<char*> envp;
    for (auto& w : werte) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {TRELVANI_CLIENT};
    args.insert(args.end(), argumente.begin(), argumente.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, 1, aus_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&aktionen, 2, fehler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, TRELVANI_CLIENT, &aktionen, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&aktionen);
  }
  ~Client() {
    if (!beendet_) {
      ::kill(pid_, SIGKILL);
      warte();
    }
  }
  // The exit code, or 128 + the signal that ended the process; -1 (and
  // the process killed) when it is still running after 20 s.
  int warte() {
    int status = 0;
    for (int i = 0; i < 2000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i == 1999) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        beendet_ = true;
        return -1;
      }
    }
    beendet_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Waits until standard error shows the text (the client mirrors its log).
  bool zeigt(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (fehler().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void signal(int s) { ::kill(pid_, s); }
  pid_t pid() const { return pid_; }
  std::string aus() const { return lies(aus_); }
  std::string fehler() const { return lies(fehler_); }

 private:
  pid_t pid_ = -1;
  bool beendet_ = false;
  std::string aus_;
  std::string fehler_;
};


}  // namespace
